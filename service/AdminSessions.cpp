/*
 * Keeps every session id in one map guarded by m_lock. Open hands out anonymous ids and queues
 * them per client address, with a running count, so it can cap both the per-source number and the
 * total. Bind ties a session to an administrator and credential, capping each administrator by
 * dropping their least recently used session. Lookups restart a session's idle time. A session
 * left unused for longer than idleTimeout is erased when a lookup meets it or when SweepLocked
 * runs.
 */
#include "service/AdminSessions.h"

#include "foundation/qvText.h"
#include "service/PasswordHash.h"

namespace qvx::admind {

// Callers hold m_lock. The per-source queues are left alone, so they may keep ids of sessions
// already erased; DropOldestLocked allows for that.
void AdminSessions::SweepLocked(Clock::time_point now) {
    for (auto it = m_sessions.begin(); it != m_sessions.end();) {
        if (now - it->second.lastUse > m_limits.idleTimeout)
            it = m_sessions.erase(it);
        else
            ++it;
    }
}

// The session is erased only while it is still anonymous, so one that has logged in since
// survives. Emptying the queue erases the map entry and invalidates `source`.
void AdminSessions::DropOldestLocked(std::unordered_map<std::string, std::deque<std::string>>::iterator source) {
    auto it = m_sessions.find(source->second.front());
    if (it != m_sessions.end() && !it->second.loggedIn) m_sessions.erase(it);
    source->second.pop_front();
    --m_anonymousCount;
    if (source->second.empty()) m_anonymous.erase(source);
}

std::string AdminSessions::Open(const std::string& source) {
    std::lock_guard lock(m_lock);
    const auto now = Now();
    auto own = m_anonymous.find(source);
    // With a cap of 16 and 16 queued, one is dropped and the new id brings the queue back to 16.
    // Dropping the last id erases the entry, so the iterator is reset rather than reused.
    while (own != m_anonymous.end() && own->second.size() >= m_limits.maxAnonymousPerSource) {
        const bool last = own->second.size() == 1;
        DropOldestLocked(own);
        if (last) own = m_anonymous.end();
    }
    // The oldest id of the source with the longest queue goes first; on a tie, the first such
    // source found is used.
    while (m_anonymousCount >= m_limits.maxAnonymous && !m_anonymous.empty()) {
        auto largest = m_anonymous.begin();
        for (auto it = m_anonymous.begin(); it != m_anonymous.end(); ++it)
            if (it->second.size() > largest->second.size()) largest = it;
        DropOldestLocked(largest);
    }
    // The full scan runs only when the size is a multiple of 256, including an empty map.
    if (m_sessions.size() % 256 == 0) SweepLocked(now);
    std::string id = RandomSessionId();
    m_sessions[id] = Session{{}, false, now, {}};
    m_anonymous[source].push_back(id);
    ++m_anonymousCount;
    return id;
}

bool AdminSessions::IsOpen(const std::string& id) {
    std::lock_guard lock(m_lock);
    auto it = m_sessions.find(id);
    const auto now = Now();
    if (it == m_sessions.end()) return false;
    // Any session counts here, whether logged in or not.
    if (now - it->second.lastUse > m_limits.idleTimeout) {
        m_sessions.erase(it);
        return false;
    }
    it->second.lastUse = now;
    return true;
}

std::optional<qvString> AdminSessions::LoggedInAdmin(const std::string& id) {
    auto owner = LoggedInOwner(id);
    if (!owner) return std::nullopt;
    return std::move(owner->admin);
}

std::optional<AdminSessions::Owner> AdminSessions::LoggedInOwner(const std::string& id) {
    std::lock_guard lock(m_lock);
    auto it = m_sessions.find(id);
    const auto now = Now();
    // An anonymous session yields nothing and is neither expired nor refreshed here.
    if (it == m_sessions.end() || !it->second.loggedIn) return std::nullopt;
    if (now - it->second.lastUse > m_limits.idleTimeout) {
        m_sessions.erase(it);
        return std::nullopt;
    }
    it->second.lastUse = now;
    return Owner{it->second.admin, it->second.credential};
}

// id may be rewritten: an unknown or expired id gets a fresh random one. An anonymous session
// keeps its id and stays in its source queue, still counted, until it is dropped there.
bool AdminSessions::Bind(std::string& id, qvStringView admin, std::string credential) {
    std::lock_guard lock(m_lock);
    const auto now = Now();
    SweepLocked(now);
    auto it = m_sessions.find(id);
    if (it != m_sessions.end() && it->second.loggedIn) {
        // A session stays with the administrator who logged in on it.
        if (!EqualsNoCase(it->second.admin, admin)) return false;
        it->second.lastUse = now;
        it->second.credential = std::move(credential);
        return true;
    }
    // At the limit, the administrator's least recently used session ends.
    std::size_t count = 0;
    auto oldest = m_sessions.end();
    for (auto at = m_sessions.begin(); at != m_sessions.end(); ++at) {
        if (!at->second.loggedIn || !EqualsNoCase(at->second.admin, admin)) continue;
        ++count;
        if (oldest == m_sessions.end() || at->second.lastUse < oldest->second.lastUse) oldest = at;
    }
    // With maxPerAdmin 4 and four sessions for this administrator (names compared ignoring case),
    // the least recently used one is erased first.
    if (count >= m_limits.maxPerAdmin && oldest != m_sessions.end()) {
        m_sessions.erase(oldest);
        it = m_sessions.find(id);
    }
    if (it == m_sessions.end()) {
        id = RandomSessionId();
        it = m_sessions.emplace(id, Session{}).first;
    }
    it->second = Session{qvString(admin), true, now, std::move(credential)};
    return true;
}

void AdminSessions::Close(const std::string& id) {
    std::lock_guard lock(m_lock);
    m_sessions.erase(id);
}

std::size_t AdminSessions::Count() {
    std::lock_guard lock(m_lock);
    return m_sessions.size();
}

}  // namespace qvx::admind
