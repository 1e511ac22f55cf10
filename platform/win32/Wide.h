#pragma once
// The Win32 edge: WCHAR is a 16-bit wchar_t on Windows, so our char16_t text passes with a cast.
#include <windows.h>

#include <string>

namespace qvx::platform::win32 {

static_assert(sizeof(WCHAR) == sizeof(char16_t));

inline const WCHAR* Wide(const std::u16string& text) {
    return reinterpret_cast<const WCHAR*>(text.c_str());
}
inline WCHAR* Wide(std::u16string& text) { return reinterpret_cast<WCHAR*>(text.data()); }
inline const char16_t* Utf16(const WCHAR* text) { return reinterpret_cast<const char16_t*>(text); }

}  // namespace qvx::platform::win32
