/*
 * One process-wide atomic holds the count; Lock and Unlock return the value their own change
 * produced.
 */
#include "automation/qvxModuleLock.h"

#include <atomic>

namespace qvx {
namespace {
std::atomic<std::int32_t> g_lockCount{0};
}  // namespace

std::int32_t qvxModuleLock::Lock() { return g_lockCount.fetch_add(1) + 1; }
std::int32_t qvxModuleLock::Unlock() { return g_lockCount.fetch_sub(1) - 1; }
std::int32_t qvxModuleLock::Count() { return g_lockCount.load(); }

}  // namespace qvx
