#pragma once
// The text type of the system: every text inside is UTF-16.
#include <cstddef>
#include <string>
#include <string_view>

namespace qvx {

using qvString = std::u16string;
using qvStringView = std::u16string_view;

constexpr char16_t AsciiLower(char16_t c) noexcept {
    return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + (u'a' - u'A')) : c;
}

// Comparison that ignores the case of ASCII letters only (as the protocol's names do).
constexpr bool EqualsNoCase(qvStringView a, qvStringView b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    return true;
}

inline qvString ToLowerAscii(qvStringView text) {
    qvString out(text);
    for (auto& c : out) c = AsciiLower(c);
    return out;
}

// An ASCII literal or other 7-bit text widened (for file names from __FILE__ and the like).
inline qvString WidenAscii(std::string_view text) {
    qvString out;
    out.reserve(text.size());
    for (char c : text) out.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace qvx
