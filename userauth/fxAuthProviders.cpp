#include "userauth/fxAccountProviders.h"
#include "userauth/fxLdapProviders.h"
#include "userauth/fxUserAuthProvider.h"

namespace qvx {

// Every AuthType has its provider; a factory of a test may still answer none (error 1113).
std::unique_ptr<fxUserAuthProvider> fxMakeAuthProvider(fxAuthProviderKind kind) {
    switch (kind) {
        case fxAuthProviderKind::ActiveDirectory: return fxMakeActiveDirectoryProvider();
        case fxAuthProviderKind::Ldap: return fxMakeLdapProvider();
        case fxAuthProviderKind::Odbc: return fxMakeOdbcProvider();
        case fxAuthProviderKind::LocalAccounts: return fxMakeLocalAccountProvider();
        case fxAuthProviderKind::Adsi: return fxMakeAdsiProvider();
    }
    return nullptr;
}

}  // namespace qvx
