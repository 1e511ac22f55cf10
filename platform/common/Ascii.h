#pragma once
// Widening and narrowing of text one unit for one byte, sixteen characters per step: the common
// case of the 8-bit conversions (ASCII text, and ISO-8859-1 on Linux) at memory speed.
#include <cstddef>
#include <string_view>

namespace qvx::platform {

// The length of the leading run of bytes below 0x80.
std::size_t AsciiPrefix(std::string_view text);
// The length of the leading run of units below 0x80.
std::size_t AsciiPrefix(std::u16string_view text);

// out[i] = the byte in[i] as an unsigned value, for i below n.
void WidenBytes(const char* in, std::size_t n, char16_t* out);
// out[i] = in[i] when it is at most 0xFF, else '?', for i below n.
void NarrowUnits(const char16_t* in, std::size_t n, char* out);

}  // namespace qvx::platform
