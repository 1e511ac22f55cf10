#pragma once
// Reading numbers from texts the way the settings and the protocol write them: leading
// whitespace, an optional sign, then as many digits as there are; what follows is ignored and a
// text without digits reads as 0.
#include <cstdint>

#include "foundation/qvText.h"

namespace qvx {

// A decimal integer, wrapping to 32 bits as a C conversion would.
std::int32_t qvParseInt(qvStringView text);
// A floating-point number (digits, an optional fraction and exponent); 0 when there is none.
double qvParseFloat(qvStringView text);
// A floating-point text truncated toward zero to 32 bits: negatives wrap to their two's
// complement, values beyond the 64-bit range are clamped.
std::uint32_t qvParseTruncatedUInt(qvStringView text);

}  // namespace qvx
