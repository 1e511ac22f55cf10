/*
 * Hand-written text-to-number readers that stop at the first character that does not fit, so
 * trailing text is ignored. qvParseInt accumulates in 64 bits and wraps to 32. qvParseFloat builds
 * the value digit by digit with a capped exponent. qvParseTruncatedUInt passes qvParseFloat's
 * result through a clamped truncation.
 */
#include "foundation/qvNumbers.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qvx {
namespace {

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Skips spaces and the characters tab through carriage return (\t \n \v \f \r).
std::size_t SkipSpace(qvStringView text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r'))) ++i;
    return i;
}

// A double converted as a 32-bit C cast of its truncated value would be: out-of-range values
// are clamped instead of being undefined, negatives wrap to their two's complement.
std::uint32_t TruncateToUInt32(double value) {
    if (std::isnan(value)) return 0;
    // Clamping below the int64 limit (about 9.22e18) keeps the int64 cast defined; the uint32 cast
    // then wraps, e.g. -1.0 gives 4294967295.
    constexpr double kMax = 9.2e18;
    value = std::clamp(value, -kMax, kMax);
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(value));
}

}  // namespace

std::int32_t qvParseInt(qvStringView text) {
    std::size_t i = SkipSpace(text);
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
    std::int64_t value = 0;
    while (i < text.size() && IsDigit(text[i])) {
        value = value * 10 + (text[i++] - u'0');
        // Stopping once past 4294967295 keeps the 64-bit accumulator from overflowing; any digits
        // left are ignored.
        if (value > std::numeric_limits<std::uint32_t>::max()) break;
    }
    value = negative ? -value : value;
    // Wraps through uint32: "4294967295" and "-1" both give -1, and "2147483648" gives the int32
    // minimum.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

double qvParseFloat(qvStringView text) {
    std::size_t i = SkipSpace(text);
    double sign = 1.0;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) sign = text[i++] == u'-' ? -1.0 : 1.0;
    double value = 0.0;
    bool digits = false;
    while (i < text.size() && IsDigit(text[i])) {
        value = value * 10.0 + (text[i++] - u'0');
        digits = true;
    }
    if (i < text.size() && text[i] == u'.') {
        ++i;
        double scale = 0.1;
        while (i < text.size() && IsDigit(text[i])) {
            value += (text[i++] - u'0') * scale;
            // Each fraction digit is added at one tenth of the previous scale, e.g. "2.05" adds 0
            // * 0.1 then 5 * 0.01.
            scale /= 10.0;
            digits = true;
        }
    }
    // Checked before the exponent, so "e5" or a lone "." reads as 0.
    if (!digits) return 0.0;
    if (i < text.size() && (text[i] == u'e' || text[i] == u'E')) {
        std::size_t j = i + 1;
        int expSign = 1;
        if (j < text.size() && (text[j] == u'+' || text[j] == u'-')) expSign = text[j++] == u'-' ? -1 : 1;
        int exponent = 0;
        bool expDigits = false;
        while (j < text.size() && IsDigit(text[j])) {
            // The cap keeps the int from overflowing on long exponent digit runs.
            exponent = std::min(exponent * 10 + (text[j++] - u'0'), 4000);
            expDigits = true;
        }
        // An "e" with no digits after it leaves the mantissa as it is, so "3e" gives 3.
        if (expDigits) value *= std::pow(10.0, expSign * exponent);
    }
    return sign * value;
}

std::uint32_t qvParseTruncatedUInt(qvStringView text) { return TruncateToUInt32(qvParseFloat(text)); }

}  // namespace qvx
