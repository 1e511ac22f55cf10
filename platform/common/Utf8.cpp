/*
 * Converts text between UTF-16 and UTF-8, copying runs of ASCII in bulk and encoding every other
 * character one at a time. Both directions turn malformed input into U+FFFD instead of failing:
 * lone surrogates, bad or cut-short UTF-8 sequences, overlong forms and values above U+10FFFF.
 */
#include "platform/Utf8.h"

#include <cstdint>

#include "platform/common/Ascii.h"

namespace qvx::platform {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

// Encodes one code point as one to four bytes; callers pass only values up to U+10FFFF. Example:
// U+20AC gives E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Code points from U+10000 become a surrogate pair. Example: U+1F600 leaves 0xF600 after the
// subtraction, which gives D83D and DE00.
void AppendUtf16(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}

}  // namespace

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    // Each unit gives at least one byte, so the input length is a lower bound for the output.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A run of ASCII is copied across sixteen characters at a time.
        if (const std::size_t run = AsciiPrefix(text.substr(i)); run > 0) {
            const std::size_t at = out.size();
            out.resize(at + run);
            NarrowUnits(text.data() + i, run, out.data() + at);
            i += run;
            // The run may reach the end of the text; stopping here keeps text[i] below in range.
            if (i == text.size()) break;
        }
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600, and the extra
            // step consumes the low half.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            // A high half with no low half after it, or a low half on its own, becomes one U+FFFD.
            c = kReplacement;
        }
        AppendUtf8(out, c);
    }
    return out;
}

std::u16string Utf8ToUtf16(std::string_view text) {
    std::u16string out;
    // Each sequence yields at most one unit per byte it consumes, so the byte count bounds the
    // output.
    out.reserve(text.size());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const auto b0 = static_cast<std::uint8_t>(text[i]);
        if (b0 < 0x80) {
            // A run of ASCII is copied across sixteen characters at a time.
            const std::size_t run = AsciiPrefix(text.substr(i));
            const std::size_t at = out.size();
            out.resize(at + run);
            WidenBytes(text.data() + i, run, out.data() + at);
            i += run;
            continue;
        }
        std::size_t len = 0;
        char32_t cp = 0;
        char32_t min = 0;
        // C0 and C1 could only start overlong forms, and F5 to FF would go past U+10FFFF. Both
        // fall to the replacement branch, as stray continuation bytes do.
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            len = 2, cp = b0 & 0x1Fu, min = 0x80;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            len = 3, cp = b0 & 0x0Fu, min = 0x800;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            len = 4, cp = b0 & 0x07u, min = 0x10000;
        } else {
            out.push_back(kReplacement);
            ++i;
            continue;
        }
        // Consume the continuation bytes that are there; a sequence cut short by the end of the
        // text or by a non-continuation byte is one replacement character.
        std::size_t taken = 1;
        while (taken < len && i + taken < n &&
               (static_cast<std::uint8_t>(text[i + taken]) & 0xC0) == 0x80) {
            // Example: C3 A9 first gives 0x03, then (0x03 << 6) | 0x29 = U+00E9.
            cp = (cp << 6) | (static_cast<std::uint8_t>(text[i + taken]) & 0x3Fu);
            ++taken;
        }
        // Overlong forms such as E0 80 80 (value 0, below 0x800), encoded surrogates such as ED A0
        // 80, and values past U+10FFFF each become one replacement. Every byte taken is still
        // consumed.
        if (taken < len || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out.push_back(kReplacement);
        } else {
            AppendUtf16(out, cp);
        }
        i += taken;
    }
    return out;
}

}  // namespace qvx::platform
