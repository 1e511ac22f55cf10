#include <windows.h>

#include "platform/Odbc.h"

namespace qvx::platform {

std::u16string ShortPathName(const std::u16string& path) {
    const auto* in = reinterpret_cast<const wchar_t*>(path.c_str());
    const DWORD needed = GetShortPathNameW(in, nullptr, 0);
    if (needed == 0) return path;  // no short name (or the file does not exist yet)
    std::u16string out(needed, u'\0');
    const DWORD got = GetShortPathNameW(in, reinterpret_cast<wchar_t*>(out.data()), needed);
    if (got == 0 || got >= needed) return path;
    out.resize(got);
    return out;
}

}  // namespace qvx::platform
