/*
 * Builds reference-counted log entries, each stamped with the current time in whole seconds since
 * the epoch cast to 32 bits. Each entry also gets a sequence number drawn from one atomic counter
 * shared by the whole process.
 */
#include "foundation/qvLogEntry.h"

#include <chrono>

namespace qvx {
namespace {
// Starts at 1; each constructor takes its value with fetch_add, so entries built concurrently get
// distinct numbers.
std::atomic<std::uint32_t> g_nextSequence{1};
}

qvLogEntry::qvLogEntry(int level, qvString text)
    : m_time(static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                            std::chrono::system_clock::now().time_since_epoch())
                                            .count())),
      m_sequence(g_nextSequence.fetch_add(1)),
      m_level(level),
      m_text(std::move(text)) {}

std::int32_t qvLogEntry::AddRef() { return ++m_refs; }

std::int32_t qvLogEntry::Release() {
    const std::int32_t left = --m_refs;
    // The count starts at 1 in the constructor, so the creator's single Release deletes the entry;
    // the object must not be used once 0 is returned.
    if (left == 0) delete this;
    return left;
}

std::uint32_t qvLogEntry::PeekNextSequence() { return g_nextSequence.load(); }

}  // namespace qvx
