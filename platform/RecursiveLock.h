#pragma once
// A re-entrant lock for the owning thread: a critical section on Windows (with a spin count), a
// recursive mutex elsewhere. Satisfies the standard Lockable requirements.
#include <cstddef>

namespace qvx::platform {

class RecursiveLock {
public:
    explicit RecursiveLock(unsigned spinCount = 2000);
    ~RecursiveLock();
    RecursiveLock(const RecursiveLock&) = delete;
    RecursiveLock& operator=(const RecursiveLock&) = delete;

    void lock();
    void unlock();
    bool try_lock();

    static constexpr std::size_t kStorageSize = 64;

private:
    alignas(16) std::byte m_storage[kStorageSize];
};

}  // namespace qvx::platform
