// The shell's allocator: SHGetMalloc and IMalloc.
#include "platform/ShellMalloc.h"

#include <windows.h>
#include <objidl.h>
#include <shlobj.h>

namespace qvx::platform {
namespace {
IMalloc* M(void* p) { return static_cast<IMalloc*>(p); }
}  // namespace

// On failure the HRESULT is kept in m_error and m_allocator is not assigned; Alloc and Free both
// check it before use.
ShellAllocator::ShellAllocator() {
    IMalloc* allocator = nullptr;
    const HRESULT hr = SHGetMalloc(&allocator);
    if (FAILED(hr) || allocator == nullptr) {
        m_error = static_cast<std::int32_t>(hr);
        return;
    }
    m_allocator = allocator;
}

ShellAllocator::~ShellAllocator() {
    // Releases the reference that SHGetMalloc added.
    if (m_allocator) M(m_allocator)->Release();
}

void* ShellAllocator::Alloc(std::size_t size) {
    return m_allocator ? M(m_allocator)->Alloc(size) : nullptr;
}

// Freeing null is skipped.
void ShellAllocator::Free(void* memory) {
    if (m_allocator && memory) M(m_allocator)->Free(memory);
}

}  // namespace qvx::platform
