#pragma once
// The system's 8-bit code page: CP_ACP on Windows; ISO-8859-1 elsewhere.
#include <string>
#include <string_view>

namespace qvx::platform {

// Wide to ANSI code page; a character the code page lacks becomes '?'.
std::string WideToAnsi(std::u16string_view text);
// The same into `out`, replacing what it held and reusing its room.
void WideToAnsi(std::u16string_view text, std::string& out);
std::u16string AnsiToWide(std::string_view text);
// The same into `out`, replacing what it held and reusing its room.
void AnsiToWide(std::string_view text, std::u16string& out);

}  // namespace qvx::platform
