/*
 * Turns system error codes into message text through FormatMessageW and exposes the thread's
 * last-error value. SystemErrorMessage leaves that value as it found it while formatting.
 */
#include "platform/SystemError.h"

#include <windows.h>

#include <memory>

#include "platform/win32/Wide.h"

namespace qvx::platform {
namespace {

struct LocalFreer {
    void operator()(WCHAR* text) const { LocalFree(text); }
};

std::u16string FormatSystemMessage(std::uint32_t code, DWORD language) {
    WCHAR* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, language, reinterpret_cast<WCHAR*>(&text), 0, nullptr);
    // FormatMessageW allocated the text with LocalAlloc; owning it here frees it on every return.
    std::unique_ptr<WCHAR, LocalFreer> owned(text);
    if (length == 0 || !owned) return {};
    // length counts the characters without the terminating NUL.
    return std::u16string(win32::Utf16(owned.get()), length);
}

}  // namespace

std::u16string SystemErrorMessage(std::uint32_t code) {
    // The user's default language; when the system has no text in it, its own search order.
    const DWORD saved = ::GetLastError();
    std::u16string text = FormatSystemMessage(code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT));
    if (text.empty()) text = FormatSystemMessage(code, 0);
    ::SetLastError(saved);
    return text;
}

std::uint32_t LastError() { return ::GetLastError(); }
void SetLastError(std::uint32_t code) { ::SetLastError(code); }

}  // namespace qvx::platform
