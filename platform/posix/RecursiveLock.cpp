/*
 * Keeps a std::recursive_mutex inside the lock's own byte storage. The constructor builds it with
 * placement new, the destructor destroys it by hand, and lock, unlock and try_lock forward to it.
 */
#include "platform/RecursiveLock.h"

#include <mutex>
#include <new>

namespace qvx::platform {
namespace {
using Impl = std::recursive_mutex;
static_assert(sizeof(Impl) <= RecursiveLock::kStorageSize);
static_assert(alignof(Impl) <= 16);
// std::launder is needed because the mutex lives in a byte array rather than in a declared member
// of its own type.
Impl& impl(std::byte* storage) { return *std::launder(reinterpret_cast<Impl*>(storage)); }
}  // namespace

RecursiveLock::RecursiveLock(unsigned /*spinCount: no meaning for a mutex*/) { new (m_storage) Impl(); }
RecursiveLock::~RecursiveLock() { impl(m_storage).~Impl(); }
void RecursiveLock::lock() { impl(m_storage).lock(); }
void RecursiveLock::unlock() { impl(m_storage).unlock(); }
bool RecursiveLock::try_lock() { return impl(m_storage).try_lock(); }

}  // namespace qvx::platform
