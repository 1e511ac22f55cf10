#pragma once
// Upper-casing for lookups that ignore case: every character takes its simple (one to one)
// Unicode upper-case mapping, so "zoë.élise" and "ZOË.ÉLISE" give the same text. Windows uses
// the system's own mapping (LCMapStringEx, invariant locale); elsewhere the C library's towupper
// in the C.UTF-8 locale, which carries the Unicode tables. The length never changes.
#include <string>
#include <string_view>

namespace qvx::platform {

std::u16string ToUpperCase(std::u16string_view text);

}  // namespace qvx::platform
