/*
 * Wraps a Win32 critical section as a lock with lock, unlock and try_lock. The section is built in
 * place inside the object's own byte storage. The constructor must run before any other call, and
 * the destructor deletes the section.
 */
#include "platform/RecursiveLock.h"

#include <windows.h>

#include <new>

namespace qvx::platform {
namespace {
static_assert(sizeof(CRITICAL_SECTION) <= RecursiveLock::kStorageSize);
static_assert(alignof(CRITICAL_SECTION) <= 16);
// std::launder is needed because the section was created in this storage by placement new.
CRITICAL_SECTION* impl(std::byte* storage) {
    return std::launder(reinterpret_cast<CRITICAL_SECTION*>(storage));
}
}  // namespace

RecursiveLock::RecursiveLock(unsigned spinCount) {
    auto* cs = new (m_storage) CRITICAL_SECTION;
    // Cannot fail on any supported Windows version (it always succeeds since Vista).
    InitializeCriticalSectionAndSpinCount(cs, spinCount);
}
RecursiveLock::~RecursiveLock() { DeleteCriticalSection(impl(m_storage)); }
void RecursiveLock::lock() { EnterCriticalSection(impl(m_storage)); }
void RecursiveLock::unlock() { LeaveCriticalSection(impl(m_storage)); }
bool RecursiveLock::try_lock() { return TryEnterCriticalSection(impl(m_storage)) != FALSE; }

}  // namespace qvx::platform
