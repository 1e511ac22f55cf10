/*
 * Console helpers over the standard descriptors. They check whether a stream is a terminal, read
 * the terminal width from standard error, and read a secret line from standard input with echo
 * turned off.
 */
#include "platform/Console.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

namespace qvx::platform {

namespace {

// Error, and any value outside the listed cases, maps to standard error.
int Descriptor(ConsoleStream stream) {
    switch (stream) {
        case ConsoleStream::Input: return STDIN_FILENO;
        case ConsoleStream::Output: return STDOUT_FILENO;
        case ConsoleStream::Error: break;
    }
    return STDERR_FILENO;
}

// Turns terminal echo off for its lifetime and restores the terminal's settings on every way out.
class EchoOff {
public:
    EchoOff() {
        if (tcgetattr(STDIN_FILENO, &m_saved) != 0) return;
        termios quiet = m_saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // ECHONL keeps the newline echoed, so output after Enter starts on a fresh line. TCSAFLUSH
        // drops any input typed before the change.
        quiet.c_lflag |= ECHONL;
        m_active = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
    }
    ~EchoOff() {
        if (m_active) tcsetattr(STDIN_FILENO, TCSAFLUSH, &m_saved);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    termios m_saved{};
    bool m_active = false;
};

}  // namespace

std::vector<std::string> ConsoleArguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

void ConsoleUseUtf8Output() {}

bool ConsoleIsTerminal(ConsoleStream stream) { return isatty(Descriptor(stream)) == 1; }

int ConsoleColumns() {
    winsize size{};
    // Returns 0 when standard error is not a terminal or its size cannot be read.
    if (!ConsoleIsTerminal(ConsoleStream::Error) || ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0)
        return 0;
    return size.ws_col;
}

std::optional<std::string> ConsoleReadSecret(std::string_view prompt) {
    // Without a terminal, echo could not be hidden, so nothing is read.
    if (!ConsoleIsTerminal(ConsoleStream::Input)) return std::nullopt;
    std::cerr << prompt << std::flush;
    EchoOff echoOff;
    std::string line;
    if (!std::getline(std::cin, line)) return std::nullopt;
    // A line ending in CR LF loses its CR.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

}  // namespace qvx::platform
