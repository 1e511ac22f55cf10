#include "platform/Module.h"

#include <dlfcn.h>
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

}  // namespace

std::u16string OwnModulePath() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&OwnModulePath), &info) == 0 || info.dli_fname == nullptr)
        return {};
    return Utf8ToUtf16(info.dli_fname);
}

std::u16string OwnModuleDirectory() {
    std::u16string path = OwnModulePath();
    auto slash = path.find_last_of(u'/');
    return slash == std::u16string::npos ? std::u16string{u"."} : path.substr(0, slash);
}

std::u16string ExecutableDirectory() {
    std::string buffer(4096, '\0');
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size()) return u".";
    buffer.resize(static_cast<std::size_t>(n));
    const auto slash = buffer.find_last_of('/');
    return slash == std::string::npos ? std::u16string{u"."} : Utf8ToUtf16(buffer.substr(0, slash));
}

char16_t PathSeparator() { return u'/'; }

std::u16string CompanionModulePath(const std::u16string& libraryName) {
    if (!IsPlainFileName(libraryName)) return {};
    // "name.dll" is found here as "name.so" beside our own module.
    std::u16string base = libraryName;
    if (base.size() > 4 && base.compare(base.size() - 4, 4, u".dll") == 0) base.resize(base.size() - 4);
    return OwnModuleDirectory() + u"/" + base + u".so";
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
