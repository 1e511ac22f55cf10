#include "userauth/fxUserAuthProvider.h"

namespace qvx {

// Each provider joins here when it is built; until then its kind answers "not available".
std::unique_ptr<fxUserAuthProvider> fxMakeAuthProvider(fxAuthProviderKind kind) {
    switch (kind) {
        case fxAuthProviderKind::LocalAccounts:
        case fxAuthProviderKind::ActiveDirectory:
        case fxAuthProviderKind::Ldap:
        case fxAuthProviderKind::Odbc:
        case fxAuthProviderKind::Adsi:
            break;
    }
    return nullptr;
}

}  // namespace qvx
