#include "platform/Text.h"

#include <windows.h>

#include <climits>

namespace qvx::platform {
namespace {

// The Win32 conversion functions count in int.
bool Fits(std::size_t size) { return size <= static_cast<std::size_t>(INT_MAX); }

}  // namespace

std::string WideToAnsi(std::u16string_view text) {
    if (text.empty() || !Fits(text.size())) return {};
    const auto* wide = reinterpret_cast<const WCHAR*>(text.data());
    const int length = static_cast<int>(text.size());
    const int needed = WideCharToMultiByte(CP_ACP, 0, wide, length, nullptr, 0, nullptr, nullptr);
    if (needed <= 0) return {};
    std::string out(static_cast<std::size_t>(needed), '\0');
    const int written =
        WideCharToMultiByte(CP_ACP, 0, wide, length, out.data(), needed, nullptr, nullptr);
    out.resize(written > 0 ? static_cast<std::size_t>(written) : 0);
    return out;
}

std::u16string AnsiToWide(std::string_view text) {
    if (text.empty() || !Fits(text.size())) return {};
    const int length = static_cast<int>(text.size());
    const int needed = MultiByteToWideChar(CP_ACP, 0, text.data(), length, nullptr, 0);
    if (needed <= 0) return {};
    std::u16string out(static_cast<std::size_t>(needed), u'\0');
    const int written = MultiByteToWideChar(CP_ACP, 0, text.data(), length,
                                            reinterpret_cast<WCHAR*>(out.data()), needed);
    out.resize(written > 0 ? static_cast<std::size_t>(written) : 0);
    return out;
}

}  // namespace qvx::platform
