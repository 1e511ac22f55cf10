// Outside Windows no shell hands out memory; the C library's allocator stands in.
#include "platform/ShellMalloc.h"

#include <cstdlib>

namespace qvx::platform {
namespace {
int g_standIn;  // a non-null allocator identity
}  // namespace

ShellAllocator::ShellAllocator() : m_allocator(&g_standIn) {}
ShellAllocator::~ShellAllocator() = default;

void* ShellAllocator::Alloc(std::size_t size) { return std::malloc(size == 0 ? 1 : size); }

void ShellAllocator::Free(void* memory) { std::free(memory); }

}  // namespace qvx::platform
