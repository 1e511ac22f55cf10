#pragma once
// The shell's memory allocator, which frees memory that shell calls hand out. Windows:
// SHGetMalloc (IMalloc). Elsewhere the C library's allocator stands in for it.
#include <cstddef>
#include <cstdint>

namespace qvx::platform {

class ShellAllocator {
public:
    // Obtains the allocator; Error() tells a failure (an HRESULT, 0 = success).
    ShellAllocator();
    // Releases it.
    ~ShellAllocator();
    ShellAllocator(const ShellAllocator&) = delete;
    ShellAllocator& operator=(const ShellAllocator&) = delete;

    bool IsValid() const { return m_allocator != nullptr; }
    std::int32_t Error() const { return m_error; }

    void* Alloc(std::size_t size);
    // Frees memory from this allocator or from a shell call; a null pointer is ignored.
    void Free(void* memory);

private:
    void* m_allocator = nullptr;
    std::int32_t m_error = 0;
};

}  // namespace qvx::platform
