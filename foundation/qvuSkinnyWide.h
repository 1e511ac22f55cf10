#pragma once
// Conversions between wide (UTF-16) and 8-bit text. A null input gives an empty text.
#include <cstddef>
#include <string>
#include <string_view>

#include "foundation/qvText.h"

namespace qvx {

// UTF-8 both ways. Decoding never reads past its input; invalid sequences become U+FFFD.
std::string WideToUTF8(qvStringView text);
std::string WideToUTF8(const char16_t* text);
qvString UTF8ToWide(std::string_view text);
qvString UTF8ToWide(const char* text);

// The ANSI code page into a zero-filled caller buffer of `size` elements: at most size - 1
// characters are written, so the result is always terminated. Returns the text written.
std::string WideToSkinny(const char16_t* text, char* buffer, std::size_t size);
qvString SkinnyToWide(const char* text, char16_t* buffer, std::size_t size);

// The ANSI code page, whole strings.
std::string WideToAnsi(qvStringView text);
qvString AnsiToWide(std::string_view text);
// The same into `out`, replacing what it held and reusing its room (no allocation when the text
// fits).
void WideToAnsi(qvStringView text, std::string& out);
void AnsiToWide(std::string_view text, qvString& out);

}  // namespace qvx
