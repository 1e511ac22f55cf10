/*
 * Reads the Windows directory and the standard-time bias from the system, with a fallback value
 * for each when the call fails.
 */
#include "platform/System.h"

#include <windows.h>

#include "platform/win32/Wide.h"

namespace qvx::platform {

std::u16string WindowsDirectory() {
    WCHAR buffer[MAX_PATH + 1] = {};
    const UINT length = GetWindowsDirectoryW(buffer, MAX_PATH + 1);
    // Zero is an error, and more than MAX_PATH means the buffer was too small; both fall back to
    // the default path.
    if (length == 0 || length > MAX_PATH) return u"C:\\Windows";
    return std::u16string(win32::Utf16(buffer), length);
}

std::int32_t TimeZoneBiasMinutes() {
    TIME_ZONE_INFORMATION zone{};
    if (GetTimeZoneInformation(&zone) == TIME_ZONE_ID_INVALID) return 0;
    // Bias plus StandardBias in minutes, for example -60 and 0 for UTC+1. The daylight bias is
    // never added.
    return static_cast<std::int32_t>(zone.Bias + zone.StandardBias);
}

}  // namespace qvx::platform
