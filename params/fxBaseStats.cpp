/*
 * Keeps the statistics counters and activity lines behind the object's lock, which every accessor
 * takes; a counter index at or above kCounterCount is ignored by Set and reads as 0 from Get and
 * Add.
 */
#include "params/fxBaseStats.h"

#include <chrono>

namespace qvx {

std::uint64_t fxCurrentTime() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now).count();
    // A clock set before 1970 gives 0 instead of wrapping to a huge unsigned value.
    return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

void fxBaseStats::Reset() {
    qvAutoLock lock(m_csErrorHandler);
    for (std::uint64_t& counter : m_counters) counter = 0;
    m_activity.clear();
}

std::uint64_t fxBaseStats::Get(Counter counter) {
    qvAutoLock lock(m_csErrorHandler);
    return counter < kCounterCount ? m_counters[counter] : 0;
}

void fxBaseStats::Set(Counter counter, std::uint64_t value) {
    qvAutoLock lock(m_csErrorHandler);
    if (counter < kCounterCount) m_counters[counter] = value;
}

std::uint64_t fxBaseStats::Add(Counter counter, std::uint64_t amount) {
    qvAutoLock lock(m_csErrorHandler);
    if (counter >= kCounterCount) return 0;
    // Returns the updated value; an invalid counter returns 0 with nothing changed.
    return m_counters[counter] += amount;
}

std::uint64_t fxBaseStats::Stamp(std::uint64_t& field) {
    qvAutoLock lock(m_csErrorHandler);
    field = fxCurrentTime();
    return field;
}

void fxBaseStats::AddActivity(qvStringView line) {
    qvAutoLock lock(m_csErrorHandler);
    m_activity.emplace_back(line);
}

std::vector<qvString> fxBaseStats::GetActivity() {
    qvAutoLock lock(m_csErrorHandler);
    // Returns a copy, so the caller can use it after the lock is released.
    return m_activity;
}

}  // namespace qvx
