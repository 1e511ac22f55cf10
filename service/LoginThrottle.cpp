/*
 * Counts login checks and failures per (source, lower-cased name) pair under one mutex. Begin
 * reserves a check or refuses it. End records the outcome and erases the entry once it holds
 * nothing. MakeRoomLocked bounds the map when a new pair arrives. Now adds the test skew to the
 * steady clock.
 */
#include "service/LoginThrottle.h"

namespace qvx::admind {

bool LoginThrottle::Begin(const std::string& source, qvStringView name, const LoginPolicy& policy,
                          int& secondsLeft) {
    std::lock_guard lock(m_lock);
    const auto now = Now();
    // Folding with ToLowerAscii makes "ROOT" and "root" share one entry.
    Key key{source, ToLowerAscii(name)};
    auto it = m_entries.find(key);
    if (it == m_entries.end()) {
        // Room is made only for a new key. If every entry is locked or being checked, nothing is
        // evicted and the map grows past the bound.
        if (m_entries.size() >= m_maxEntries) MakeRoomLocked(now);
        it = m_entries.emplace(std::move(key), Entry{}).first;
    }
    Entry& entry = it->second;
    entry.lastUse = now;
    // A lock that has run out resets the failures, so the pair starts afresh. A default time_point
    // means the pair was never locked.
    if (entry.lockedUntil != Clock::time_point{} && entry.lockedUntil <= now) {
        entry.lockedUntil = {};
        entry.failures = 0;
    }
    const bool locked = entry.lockedUntil > now;
    // Checks under way count as failures, so parallel logins cannot exceed the limit. For example,
    // with maxFailures 3, failures 2 and one check running, 3 >= 3 refuses and reports
    // lockSeconds.
    if (locked || entry.failures + entry.checking >= policy.maxFailures) {
        const auto left = locked ? entry.lockedUntil - now : std::chrono::seconds(policy.lockSeconds);
        // Rounding up keeps a locked pair from reporting 0, so 29.2 s left reads 30.
        secondsLeft = static_cast<int>(std::chrono::ceil<std::chrono::seconds>(left).count());
        return false;
    }
    ++entry.checking;
    return true;
}

void LoginThrottle::End(const std::string& source, qvStringView name, const LoginPolicy& policy, Outcome outcome) {
    std::lock_guard lock(m_lock);
    auto it = m_entries.find(Key{source, ToLowerAscii(name)});
    // An End with no matching entry does nothing.
    if (it == m_entries.end()) return;
    Entry& entry = it->second;
    const auto now = Now();
    entry.lastUse = now;
    if (entry.checking > 0) --entry.checking;
    if (outcome == Outcome::Passed) {
        entry.failures = 0;
    } else if (outcome == Outcome::NotChecked) {
        // the reservation is given back
    } else if (++entry.failures >= policy.maxFailures && entry.lockedUntil <= now) {
        // The lock runs from the end of the check that reached the limit.
        entry.lockedUntil = now + std::chrono::seconds(policy.lockSeconds);
    }
    // A pass leaves no entry behind. The map keeps only pairs with failures, checks under way or a
    // running lock.
    if (entry.failures == 0 && entry.checking == 0 && entry.lockedUntil <= now) m_entries.erase(it);
}

// One pass erases expired locks and finds the least recently used idle, unlocked entry. That entry
// is erased only if the map is still full. Entries with a check under way or an active lock are
// never erased.
void LoginThrottle::MakeRoomLocked(Clock::time_point now) {
    auto oldest = m_entries.end();
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        Entry& entry = it->second;
        if (entry.checking == 0 && entry.lockedUntil <= now && entry.lockedUntil != Clock::time_point{}) {
            it = m_entries.erase(it);  // a lock that has run out
            continue;
        }
        if (entry.checking == 0 && entry.lockedUntil <= now &&
            (oldest == m_entries.end() || entry.lastUse < oldest->second.lastUse))
            oldest = it;
        ++it;
    }
    if (m_entries.size() >= m_maxEntries && oldest != m_entries.end()) m_entries.erase(oldest);
}

// The skew shifts Now for every later Begin and End.
void LoginThrottle::AdvanceForTest(std::chrono::seconds by) {
    std::lock_guard lock(m_lock);
    m_skew += by;
}

}  // namespace qvx::admind
