#pragma once
// Facts about the machine that settings defaults are made from: the Windows directory and the
// local time-zone bias.
#include <cstdint>
#include <string>

namespace qvx::platform {

// The Windows directory ("C:\Windows" on most machines). Elsewhere there is none, and the
// stand-in "C:\Windows" is answered so that defaults built from its drive letter are the same
// on every platform.
std::u16string WindowsDirectory();

// The standard bias of the local time zone: the minutes to add to local standard time to get UTC
// (60 west of UTC by one hour, -60 east of it). Daylight saving time is not included.
std::int32_t TimeZoneBiasMinutes();

}  // namespace qvx::platform
