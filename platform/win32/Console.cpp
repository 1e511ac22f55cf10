/*
 * Wraps the Windows console for a command-line program. Arguments are rebuilt as UTF-8 from the
 * wide command line, and standard handles are tested for being a console. A secret is read with
 * echo switched off by EchoOff, which puts the saved input mode back when it leaves scope.
 */
#include "platform/Console.h"

#include "platform/win32/Wide.h"  // windows.h, before the headers that need it

#include <shellapi.h>

#include <iostream>

namespace qvx::platform {

namespace {

DWORD HandleId(ConsoleStream stream) {
    switch (stream) {
        case ConsoleStream::Input: return STD_INPUT_HANDLE;
        case ConsoleStream::Output: return STD_OUTPUT_HANDLE;
        case ConsoleStream::Error: break;
    }
    return STD_ERROR_HANDLE;
}

std::string ToUtf8(const wchar_t* text) {
    // With length -1 the size counts the terminator, so 1 means an empty string and 0 a failed
    // conversion; both give an empty result.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) return {};
    std::string result(static_cast<size_t>(size - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), size, nullptr, nullptr);
    return result;
}

// Turns console echo off for its lifetime and restores the input mode on every way out.
class EchoOff {
public:
    explicit EchoOff(HANDLE input) : m_input(input) {
        if (!GetConsoleMode(m_input, &m_saved)) return;
        m_active = SetConsoleMode(m_input, m_saved & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) != 0;
    }
    ~EchoOff() {
        if (m_active) SetConsoleMode(m_input, m_saved);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    HANDLE m_input;
    DWORD m_saved = 0;
    bool m_active = false;
};

}  // namespace

std::vector<std::string> ConsoleArguments(int argc, char** argv) {
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    // argc and argv are used only when the wide command line cannot be split.
    if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> result;
    for (int i = 0; i < count; ++i) result.push_back(ToUtf8(wide[i]));
    LocalFree(wide);
    return result;
}

void ConsoleUseUtf8Output() { SetConsoleOutputCP(CP_UTF8); }

bool ConsoleIsTerminal(ConsoleStream stream) {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(HandleId(stream)), &mode) != 0;
}

int ConsoleColumns() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) return 0;
    // Width comes from standard error's visible window, both edges inclusive: Left 0 and Right 119
    // give 120 columns. The result is 0 when standard error is not a console.
    return info.srWindow.Right - info.srWindow.Left + 1;
}

std::optional<std::string> ConsoleReadSecret(std::string_view prompt) {
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    // Input that is not a console yields nullopt before any prompt is written.
    if (!GetConsoleMode(input, &mode)) return std::nullopt;
    std::cerr << prompt << std::flush;
    EchoOff echoOff(input);
    std::wstring line;
    wchar_t buffer[256];
    for (;;) {
        DWORD read = 0;
        if (!ReadConsoleW(input, buffer, 256, &read, nullptr) || read == 0) return std::nullopt;
        line.append(buffer, read);
        if (line.find(L'\n') != std::wstring::npos) break;
    }
    std::cerr << "\n";
    // The loop ends only once a newline was read, so the search always finds the line end; it and
    // anything after it are dropped.
    line.erase(line.find_first_of(L"\r\n"));
    return ToUtf8(line.c_str());
}

}  // namespace qvx::platform
