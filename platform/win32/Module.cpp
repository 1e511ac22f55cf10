/*
 * Finds the file and folder of the module that holds this code and of the running executable, and
 * reads string resources from libraries that sit beside that module. OwnModule asks Windows for
 * the module containing one of its own functions. OwnModulePath turns that handle into a full
 * path, OwnModuleDirectory strips the file name, and CompanionModulePath joins that folder with a
 * bare file name. LoadStringResource opens such a companion library as data through
 * OpenedLibraries and copies one string out of it.
 */
#include "platform/Module.h"

#include <windows.h>

#include <climits>

#include "platform/common/OpenedLibraries.h"
#include "platform/win32/Wide.h"

namespace qvx::platform {
namespace {

HMODULE OwnModule() {
    HMODULE module = nullptr;
    // Passing the address of OwnModule yields the DLL or executable that contains this code; the
    // unchanged reference count means the handle needs no FreeLibrary.
    if (!GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            reinterpret_cast<LPCWSTR>(&OwnModule), &module))
        return nullptr;
    return module;
}

// A bare file name: nothing that could lead out of our own folder.
bool IsPlainFileName(const std::u16string& name) {
    return !name.empty() && name != u"." && name != u".." &&
           name.find_first_of(u"\\/:") == std::u16string::npos;
}

}  // namespace

std::u16string OwnModulePath() {
    HMODULE module = OwnModule();
    if (module == nullptr) return {};
    // Long paths: grow the buffer until the whole name fits.
    std::u16string path(MAX_PATH, u'\0');
    // GetModuleFileNameW returns the buffer size when it truncates, so the buffer doubles (260,
    // 520, 1040 and so on); the loop gives up once a buffer of 32768 or more is still full.
    for (;;) {
        const DWORD size = static_cast<DWORD>(path.size());
        const DWORD length = GetModuleFileNameW(module, win32::Wide(path), size);
        if (length == 0) return {};
        if (length < size) {
            path.resize(length);
            return path;
        }
        if (path.size() >= 32768) return {};
        path.resize(path.size() * 2);
    }
}

std::u16string OwnModuleDirectory() {
    std::u16string path = OwnModulePath();
    // A path with no separator, including the empty result of a failed lookup, yields ".".
    const auto slash = path.find_last_of(u"\\/");
    return slash == std::u16string::npos ? std::u16string{u"."} : path.substr(0, slash);
}

std::u16string ExecutableDirectory() {
    std::u16string path(32768, u'\0');
    const DWORD n = GetModuleFileNameW(nullptr, win32::Wide(path), static_cast<DWORD>(path.size()));
    // A name that fills all 32768 characters may have been cut, so it counts as a failure.
    if (n == 0 || n >= path.size()) return u".";
    path.resize(n);
    const auto slash = path.find_last_of(u"\\/");
    return slash == std::u16string::npos ? std::u16string{u"."} : path.substr(0, slash);
}

char16_t PathSeparator() { return u'\\'; }

std::u16string CompanionModulePath(const std::u16string& libraryName) {
    if (!IsPlainFileName(libraryName)) return {};
    const std::u16string directory = OwnModuleDirectory();
    return directory.empty() ? std::u16string{} : directory + u"\\" + libraryName;
}

std::u16string LoadStringResource(const std::u16string& libraryName, std::uint32_t id,
                                  std::size_t maxChars) {
    const std::u16string path = CompanionModulePath(libraryName);
    if (maxChars == 0 || path.empty()) return {};

    // As a data file: no code of the library runs, and only its resources are mapped.
    HMODULE library = OpenedLibraries<HMODULE>::Instance().Get(path, [&] {
        return LoadLibraryExW(win32::Wide(path), nullptr,
                              LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    });
    if (library == nullptr) return {};

    // LoadStringW copies at most capacity minus one characters plus a terminator and returns the
    // count without it, so maxChars 5 gives at most 4 characters; 0 copied leaves an empty string.
    const int capacity = maxChars > static_cast<std::size_t>(INT_MAX) ? INT_MAX
                                                                     : static_cast<int>(maxChars);
    std::u16string buffer(static_cast<std::size_t>(capacity), u'\0');
    const int copied = LoadStringW(library, id, win32::Wide(buffer), capacity);
    buffer.resize(copied > 0 ? static_cast<std::size_t>(copied) : 0);
    return buffer;
}

}  // namespace qvx::platform
