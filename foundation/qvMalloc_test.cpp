#include "foundation/qvMalloc.h"

#include <gtest/gtest.h>

#include <cstring>

namespace qvx {
namespace {

TEST(qvMalloc, AllocatesAndFrees) {
    qvMalloc shell;
    ASSERT_TRUE(shell.IsValid());
    EXPECT_EQ(shell.QVGetLastError(), 0u);
    void* memory = shell.Alloc(64);
    ASSERT_NE(memory, nullptr);
    std::memset(memory, 0xAB, 64);  // the whole block is usable (checked by the sanitizers)
    shell.Free(memory);
    shell.Free(nullptr);
}

}  // namespace
}  // namespace qvx
