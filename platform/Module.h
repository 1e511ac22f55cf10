#pragma once
// Our own module on disk, and loading text resources from a resource-only library beside it.
#include <cstdint>
#include <string>

namespace qvx::platform {

// Full path of the module (DLL, shared library or executable) that holds this code.
std::u16string OwnModulePath();

// The folder of OwnModulePath(), with no trailing separator.
std::u16string OwnModuleDirectory();

// The folder of the running program's executable, with no trailing separator.
std::u16string ExecutableDirectory();

// The separator of the parts of a path ('\\' on Windows, '/' elsewhere).
char16_t PathSeparator();

// The full path of the companion library `libraryName` (a Windows file name such as
// "qvResDll.dll"; elsewhere the same base name with the platform's suffix) in our own module's
// folder (elsewhere, when it is not there, in the installed tree's folder of companion libraries,
// as the build's install layout places it); empty when the name is not a plain file name (it may
// not reach outside those folders).
std::u16string CompanionModulePath(const std::u16string& libraryName);

// Loads the library `libraryName` (a Windows file name such as "qvResDll.dll"; elsewhere the same
// base name with the platform's suffix) from our own module's folder, reads string resource
// `id` into a text of at most `maxChars - 1` characters and unloads the library again. A missing
// library or string gives an empty text.
std::u16string LoadStringResource(const std::u16string& libraryName, std::uint32_t id,
                                  std::size_t maxChars = 10240);

}  // namespace qvx::platform
