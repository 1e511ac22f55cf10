// Linked into every test binary (see cmake/Testing.cmake): whatever its tests touch, the binary
// keeps its registry keys in a store of its own, never in the user's default store.
#include "platform/testing/TemporaryRegistry.h"

namespace {
[[maybe_unused]] const bool g_privateStore = qvx::testing::UseTemporaryRegistryStore();
}
