#pragma once
// The per-object re-entrant lock and its scoped holder.
#include <string_view>

#include "platform/RecursiveLock.h"

namespace qvx {

class qvCriticalSection {
public:
    // `name` is only a label for diagnostics, for example "qvErrorHandler::m_csErrorHandler".
    explicit qvCriticalSection(std::string_view name = {}, unsigned spinCount = 2000)
        : m_lock(spinCount), m_name(name), m_bInitialized(true) {}

    void Lock() { m_lock.lock(); }
    void Unlock() { m_lock.unlock(); }
    bool TryLock() { return m_lock.try_lock(); }
    bool IsInitialized() const { return m_bInitialized; }
    std::string_view Name() const { return m_name; }

    // Lockable, so std::scoped_lock and friends work too.
    void lock() { Lock(); }
    void unlock() { Unlock(); }
    bool try_lock() { return TryLock(); }

private:
    platform::RecursiveLock m_lock;
    std::string_view m_name;
    bool m_bInitialized;
};

// Takes the lock on construction, releases it on destruction.
class qvAutoLock {
public:
    explicit qvAutoLock(qvCriticalSection& cs) : m_cs(cs) { m_cs.Lock(); }
    ~qvAutoLock() { m_cs.Unlock(); }
    qvAutoLock(const qvAutoLock&) = delete;
    qvAutoLock& operator=(const qvAutoLock&) = delete;

private:
    qvCriticalSection& m_cs;
};

}  // namespace qvx
