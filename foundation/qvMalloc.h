#pragma once
// The shell's memory allocator, obtained on construction and released on destruction; used to
// free memory handed out by shell calls.
#include <cstddef>

#include "foundation/qvErrorHandler.h"
#include "platform/ShellMalloc.h"

namespace qvx {

class qvMalloc : public qvErrorHandler {
public:
    // When the allocator cannot be obtained the error is 65535 with the HRESULT as sub-code.
    qvMalloc();
    ~qvMalloc() override;

    bool IsValid() const { return m_allocator.IsValid(); }
    // Memory from the shell's allocator (null when it fails or there is no allocator).
    void* Alloc(std::size_t size);
    // Frees memory from the shell's allocator; a null pointer is ignored.
    void Free(void* memory);

protected:
    platform::ShellAllocator m_allocator;
};

}  // namespace qvx
