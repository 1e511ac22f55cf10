#pragma once
// UTF-8 <-> UTF-16, strict and bounded: decoding never reads past its input, and every invalid or
// truncated sequence, overlong form, surrogate code point or value above U+10FFFF becomes one
// U+FFFD. Encoding turns an unpaired surrogate into U+FFFD as well.
#include <string>
#include <string_view>

namespace qvx::platform {

std::string Utf16ToUtf8(std::u16string_view text);
std::u16string Utf8ToUtf16(std::string_view text);

}  // namespace qvx::platform
