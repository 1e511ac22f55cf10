/*
 * Wraps the shell allocator behind qvErrorHandler, and construction records an error when no
 * allocator is available. Alloc and Free check IsValid and run through qvGuarded, with a second
 * lambda that returns null or does nothing.
 */
#include "foundation/qvMalloc.h"

#include "foundation/qvDebugTrace.h"

namespace qvx {

qvMalloc::qvMalloc() {
    if (!m_allocator.IsValid()) QVSetError(QVERR_GENERAL, m_allocator.Error());
}

qvMalloc::~qvMalloc() = default;

void* qvMalloc::Alloc(std::size_t size) {
    return qvGuarded([&]() -> void* { return IsValid() ? m_allocator.Alloc(size) : nullptr; },
                     []() -> void* { return nullptr; });
}

void qvMalloc::Free(void* memory) {
    qvGuarded(
        [&] {
            if (memory != nullptr && IsValid()) m_allocator.Free(memory);
        },
        [] {});
}

}  // namespace qvx
