#pragma once
// The console of a command-line program: its arguments as UTF-8, whether a stream is a terminal,
// the terminal's width, UTF-8 output, and reading a secret without echo.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qvx::platform {

enum class ConsoleStream { Input, Output, Error };

// The program's arguments as UTF-8 (on Windows taken from the wide command line, so names
// outside the ANSI code page survive). `argv` is what main received.
std::vector<std::string> ConsoleArguments(int argc, char** argv);

// Makes the console show UTF-8 output as such (Windows: the console's output code page).
void ConsoleUseUtf8Output();

// True when the stream is an interactive terminal (not a file or a pipe).
bool ConsoleIsTerminal(ConsoleStream stream);

// Columns of the terminal behind standard error, or 0 when it is none or unknown.
int ConsoleColumns();

// Writes `prompt` to standard error and reads one line from the terminal with echo turned off.
// Nothing when standard input is not a terminal or the input ends; the line ending is dropped.
std::optional<std::string> ConsoleReadSecret(std::string_view prompt);

}  // namespace qvx::platform
