// Account SIDs through advapi32.
#include "platform/AccountSid.h"

#include <windows.h>

#include <vector>

#include "platform/win32/Wide.h"

namespace qvx::platform {

AccountSidResult AccountSidOf(std::u16string_view system, std::u16string_view account) {
    const std::u16string systemText(system), accountText(account);
    // The first lookup passes no buffers only to learn the SID and domain sizes; a zero SID size
    // means it failed, and its last error is returned. The second lookup fills the buffers, and
    // the result is the SID's bytes, GetLengthSid long, with error 0. An empty system name is
    // passed as null.
    DWORD sidSize = 0, domainSize = 0;
    SID_NAME_USE use{};
    LookupAccountNameW(systemText.empty() ? nullptr : win32::Wide(systemText), win32::Wide(accountText),
                       nullptr, &sidSize, nullptr, &domainSize, &use);
    if (sidSize == 0) return {std::nullopt, GetLastError()};
    std::vector<BYTE> sid(sidSize);
    std::vector<WCHAR> domain(domainSize + 1);
    if (!LookupAccountNameW(systemText.empty() ? nullptr : win32::Wide(systemText), win32::Wide(accountText),
                            sid.data(), &sidSize, domain.data(), &domainSize, &use))
        return {std::nullopt, GetLastError()};
    if (!IsValidSid(sid.data())) return {std::nullopt, GetLastError()};
    return {std::string(reinterpret_cast<const char*>(sid.data()), GetLengthSid(sid.data())), 0};
}

}  // namespace qvx::platform
