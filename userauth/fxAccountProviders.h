#pragma once
// The providers that do not speak LDAP themselves or speak it the ADSI way: the local account
// database (AuthType 1 and 2, fxUserAuthNTSAM.cpp), the ODBC directory tables (AuthType 5,
// fxUserAuthODBC.cpp) and Active Directory through ADSI paths (AuthType 6, fxUserAuthADSI.cpp).
#include <memory>
#include <utility>

#include "userauth/fxUserAuthProvider.h"

namespace qvx {

std::unique_ptr<fxUserAuthProvider> fxMakeLocalAccountProvider();
std::unique_ptr<fxUserAuthProvider> fxMakeOdbcProvider();
std::unique_ptr<fxUserAuthProvider> fxMakeAdsiProvider();

// The ODBC directory's decoded login split at its first bar into user name and password (no bar:
// all of it is the user name).
std::pair<qvString, qvString> fxSplitOdbcLogin(qvStringView login);

// The account name of a "DOMAIN\name" form (the text after the last backslash).
qvString fxAccountNameOnly(qvStringView domainAndName);

}  // namespace qvx
