#include "platform/CaseFold.h"

#include <locale.h>
#include <wctype.h>

namespace qvx::platform {
namespace {

// The C.UTF-8 locale, made once and kept for the life of the process. Without it (a C library
// that lacks the locale) only ASCII letters are mapped.
locale_t Utf8Locale() {
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return locale;
}

char32_t Upper(char32_t c, locale_t locale) {
    if (c < 0x80 || !locale) return (c >= U'a' && c <= U'z') ? c - (U'a' - U'A') : c;
    return static_cast<char32_t>(towupper_l(static_cast<wint_t>(c), locale));
}

bool IsHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

std::u16string ToUpperCase(std::u16string_view text) {
    const locale_t locale = Utf8Locale();
    std::u16string out(text);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const char16_t c = out[i];
        if (IsHigh(c) && i + 1 < out.size() && IsLow(out[i + 1])) {
            // A pair stays a pair: only a mapping within the same plane is taken.
            const char32_t point = 0x10000 + ((char32_t(c) - 0xD800) << 10) + (out[i + 1] - 0xDC00);
            const char32_t upper = Upper(point, locale);
            if (upper >= 0x10000 && upper <= 0x10FFFF) {
                out[i] = static_cast<char16_t>(0xD800 + ((upper - 0x10000) >> 10));
                out[i + 1] = static_cast<char16_t>(0xDC00 + ((upper - 0x10000) & 0x3FF));
            }
            ++i;
            continue;
        }
        if (IsHigh(c) || IsLow(c)) continue;  // a lone half stays as it is
        const char32_t upper = Upper(c, locale);
        // A mapping must keep the length: one unit stays one unit.
        if (upper < 0x10000 && !(upper >= 0xD800 && upper <= 0xDFFF))
            out[i] = static_cast<char16_t>(upper);
    }
    return out;
}

}  // namespace qvx::platform
