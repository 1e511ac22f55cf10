#pragma once
// Libraries opened to read their texts, kept open for the rest of the process: a text is read for
// every error message, and opening the library each time would map its file again and again.
// Shared by both targets; each brings its own handle type and way of opening.
#include <map>
#include <mutex>
#include <string>

namespace qvx::platform {

template <class Handle>
class OpenedLibraries {
public:
    // The open library of `path`, opened by `open()` on first use; a library that cannot be
    // opened is not remembered, so it is tried again next time.
    template <class Open>
    Handle Get(const std::u16string& path, Open&& open) {
        std::lock_guard<std::mutex> lock(m_lock);
        if (auto it = m_opened.find(path); it != m_opened.end()) return it->second;
        Handle handle = open();
        if (handle) m_opened.emplace(path, handle);
        return handle;
    }

    // The one instance of the process. It is never destroyed, so a text read while other
    // objects are destroyed at exit still finds its library.
    static OpenedLibraries& Instance() {
        static auto* instance = new OpenedLibraries;
        return *instance;
    }

private:
    std::mutex m_lock;
    std::map<std::u16string, Handle> m_opened;
};

}  // namespace qvx::platform
