#include "platform/Module.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <string>

#include "platform/Utf8.h"
#include "platform/common/OpenedLibraries.h"

namespace qvx::platform {
namespace {

using LoadStringFn = int (*)(unsigned id, char16_t* buffer, int size);

// A bare file name: nothing that could lead out of our own folder.
bool IsPlainFileName(const std::u16string& name) {
    return !name.empty() && name != u"." && name != u".." &&
           name.find_first_of(u"\\/:") == std::u16string::npos;
}

// The program's file, from the kernel; empty when it cannot be read.
std::string ExecutablePath() {
    std::string buffer(4096, '\0');
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size()) return {};
    buffer.resize(static_cast<std::size_t>(n));
    return buffer;
}

// Folders, relative to our own module's, where the companion libraries are looked for: beside the
// module first (the build tree, a copied folder), then the installed tree's private library folder
// as seen from its library folder and from its program folders (written by platform/posix/Link.cmake
// from the install layout). Fixed at build time; nothing from outside adds to them.
constexpr const char* kCompanionFolders[] = {
    "",
#include "CompanionFolders.inc"
};

}  // namespace

std::u16string OwnModulePath() {
    Dl_info info{};
    link_map* map = nullptr;
    if (dladdr1(reinterpret_cast<void*>(&OwnModulePath), &info, reinterpret_cast<void**>(&map),
                RTLD_DL_LINKMAP) == 0 ||
        info.dli_fname == nullptr)
        return {};
    // The program itself has no name of its own in the loader's list: the loader reports it as
    // it was started (a bare name when a shell found it on PATH), so its file comes from the kernel.
    if (map == nullptr || map->l_name == nullptr || map->l_name[0] == '\0')
        return Utf8ToUtf16(ExecutablePath());
    return Utf8ToUtf16(info.dli_fname);
}

std::u16string OwnModuleDirectory() {
    std::u16string path = OwnModulePath();
    auto slash = path.find_last_of(u'/');
    return slash == std::u16string::npos ? std::u16string{u"."} : path.substr(0, slash);
}

std::u16string ExecutableDirectory() {
    const std::string path = ExecutablePath();
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::u16string{u"."} : Utf8ToUtf16(path.substr(0, slash));
}

char16_t PathSeparator() { return u'/'; }

std::u16string CompanionModulePath(const std::u16string& libraryName) {
    if (!IsPlainFileName(libraryName)) return {};
    // "name.dll" is found here as "name.so" beside our own module, or in the installed tree's
    // folder of companion libraries.
    std::u16string base = libraryName;
    if (base.size() > 4 && base.compare(base.size() - 4, 4, u".dll") == 0) base.resize(base.size() - 4);
    const std::u16string own = OwnModuleDirectory() + u"/";
    for (const char* folder : kCompanionFolders) {
        std::u16string path = own + Utf8ToUtf16(folder);
        if (!path.empty() && path.back() != u'/') path += u'/';
        path += base + u".so";
        if (::access(Utf16ToUtf8(path).c_str(), F_OK) == 0) return path;
    }
    return own + base + u".so";
}

std::u16string LoadStringResource(const std::u16string& libraryName, std::uint32_t id,
                                  std::size_t maxChars) {
    const std::u16string file = CompanionModulePath(libraryName);
    if (maxChars == 0 || file.empty()) return {};
    void* library = OpenedLibraries<void*>::Instance().Get(
        file, [&] { return dlopen(Utf16ToUtf8(file).c_str(), RTLD_NOW | RTLD_LOCAL); });
    if (library == nullptr) return {};
    auto load = reinterpret_cast<LoadStringFn>(dlsym(library, "qvxLoadString"));
    if (load == nullptr) return {};

    std::u16string buffer(maxChars, u'\0');
    int copied = load(id, buffer.data(), static_cast<int>(maxChars));
    buffer.resize(copied > 0 ? static_cast<std::size_t>(copied) : 0);
    return buffer;
}

}  // namespace qvx::platform
