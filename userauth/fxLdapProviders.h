#pragma once
// The two providers that read the directory over LDAP: the generic LDAP provider (AuthType 4,
// fxUserAuthLDAP.cpp) and the Active Directory provider (AuthType 3, fxUserAuthAD.cpp).
#include <memory>

#include "userauth/fxUserAuthProvider.h"

namespace qvx {

std::unique_ptr<fxUserAuthProvider> fxMakeLdapProvider();
std::unique_ptr<fxUserAuthProvider> fxMakeActiveDirectoryProvider();

}  // namespace qvx
