#pragma once
// Windows error numbers and their texts.
#include <cstdint>
#include <string>

namespace qvx::platform {

// The system's message for a Windows error number in the user's default language, or an empty
// text when the system has none. May hold line breaks; callers strip them.
std::u16string SystemErrorMessage(std::uint32_t code);

// The calling thread's last Windows error (GetLastError); on POSIX a thread-local stand-in that
// the platform layer sets from errno where it maps one.
std::uint32_t LastError();
void SetLastError(std::uint32_t code);

}  // namespace qvx::platform
