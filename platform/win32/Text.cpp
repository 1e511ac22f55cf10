#include "platform/Text.h"

#include <windows.h>

#include <climits>

#include "platform/common/Ascii.h"

namespace qvx::platform {
namespace {

// The Win32 conversion functions count in int.
bool Fits(std::size_t size) { return size <= static_cast<std::size_t>(INT_MAX); }

}  // namespace

// Every ANSI code page keeps ASCII as it is, and a byte below 0x80 is never part of a multibyte
// character that starts before it: the leading ASCII run is copied across directly, and only the
// rest goes through the code page.
std::string WideToAnsi(std::u16string_view text) {
    std::string out;
    WideToAnsi(text, out);
    return out;
}

// Resized rather than cleared, as AnsiToWide below.
void WideToAnsi(std::u16string_view text, std::string& out) {
    if (text.empty() || !Fits(text.size())) {
        out.clear();
        return;
    }
    const std::size_t ascii = AsciiPrefix(text);
    out.resize(ascii);
    NarrowUnits(text.data(), ascii, out.data());
    if (ascii == text.size()) return;
    const auto* wide = reinterpret_cast<const WCHAR*>(text.data() + ascii);
    const int length = static_cast<int>(text.size() - ascii);
    const int needed = WideCharToMultiByte(CP_ACP, 0, wide, length, nullptr, 0, nullptr, nullptr);
    if (needed <= 0) {
        out.clear();
        return;
    }
    out.resize(ascii + static_cast<std::size_t>(needed));
    const int written = WideCharToMultiByte(CP_ACP, 0, wide, length, out.data() + ascii, needed,
                                            nullptr, nullptr);
    out.resize(ascii + (written > 0 ? static_cast<std::size_t>(written) : 0));
}

std::u16string AnsiToWide(std::string_view text) {
    std::u16string out;
    AnsiToWide(text, out);
    return out;
}

// As on Linux, the text is resized rather than cleared, so that room it has already is reused
// without being zero-filled first.
void AnsiToWide(std::string_view text, std::u16string& out) {
    if (text.empty() || !Fits(text.size())) {
        out.clear();
        return;
    }
    const std::size_t ascii = AsciiPrefix(text);
    out.resize(ascii);
    WidenBytes(text.data(), ascii, out.data());
    if (ascii == text.size()) return;
    const char* rest = text.data() + ascii;
    const int length = static_cast<int>(text.size() - ascii);
    const int needed = MultiByteToWideChar(CP_ACP, 0, rest, length, nullptr, 0);
    if (needed <= 0) {
        out.clear();
        return;
    }
    out.resize(ascii + static_cast<std::size_t>(needed));
    const int written = MultiByteToWideChar(CP_ACP, 0, rest, length,
                                            reinterpret_cast<WCHAR*>(out.data() + ascii), needed);
    out.resize(ascii + (written > 0 ? static_cast<std::size_t>(written) : 0));
}

}  // namespace qvx::platform
