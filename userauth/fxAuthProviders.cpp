#include "userauth/fxAccountProviders.h"
#include "userauth/fxLdapProviders.h"
#include "userauth/fxUserAuthProvider.h"

namespace qvx {

// Each provider joins here when it is built; until then its kind answers "not available".
std::unique_ptr<fxUserAuthProvider> fxMakeAuthProvider(fxAuthProviderKind kind) {
    switch (kind) {
        case fxAuthProviderKind::ActiveDirectory: return fxMakeActiveDirectoryProvider();
        case fxAuthProviderKind::Ldap: return fxMakeLdapProvider();
        case fxAuthProviderKind::Odbc: return fxMakeOdbcProvider();
        case fxAuthProviderKind::LocalAccounts: return fxMakeLocalAccountProvider();
        case fxAuthProviderKind::Adsi:
            break;
    }
    return nullptr;
}

}  // namespace qvx
