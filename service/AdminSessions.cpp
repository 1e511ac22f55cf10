#include "service/AdminSessions.h"

#include "foundation/qvText.h"
#include "service/PasswordHash.h"

namespace qvx::admind {

void AdminSessions::SweepLocked(Clock::time_point now) {
    for (auto it = m_sessions.begin(); it != m_sessions.end();) {
        if (now - it->second.lastUse > m_limits.idleTimeout)
            it = m_sessions.erase(it);
        else
            ++it;
    }
}

std::string AdminSessions::Open() {
    std::lock_guard lock(m_lock);
    const auto now = Now();
    // Drop the oldest anonymous sessions beyond the cap (entries of sessions that logged in or
    // ended since are skipped).
    while (m_anonymous.size() >= m_limits.maxAnonymous) {
        auto it = m_sessions.find(m_anonymous.front());
        if (it != m_sessions.end() && !it->second.loggedIn) m_sessions.erase(it);
        m_anonymous.pop_front();
    }
    if (m_sessions.size() % 256 == 0) SweepLocked(now);
    std::string id = RandomSessionId();
    m_sessions[id] = Session{{}, false, now};
    m_anonymous.push_back(id);
    return id;
}

bool AdminSessions::IsOpen(const std::string& id) {
    std::lock_guard lock(m_lock);
    auto it = m_sessions.find(id);
    const auto now = Now();
    if (it == m_sessions.end()) return false;
    if (now - it->second.lastUse > m_limits.idleTimeout) {
        m_sessions.erase(it);
        return false;
    }
    it->second.lastUse = now;
    return true;
}

std::optional<qvString> AdminSessions::LoggedInAdmin(const std::string& id) {
    std::lock_guard lock(m_lock);
    auto it = m_sessions.find(id);
    const auto now = Now();
    if (it == m_sessions.end() || !it->second.loggedIn) return std::nullopt;
    if (now - it->second.lastUse > m_limits.idleTimeout) {
        m_sessions.erase(it);
        return std::nullopt;
    }
    it->second.lastUse = now;
    return it->second.admin;
}

bool AdminSessions::Bind(std::string& id, qvStringView admin) {
    std::lock_guard lock(m_lock);
    const auto now = Now();
    SweepLocked(now);
    auto it = m_sessions.find(id);
    // A session already bound to this administrator stays as it is.
    if (it != m_sessions.end() && it->second.loggedIn && EqualsNoCase(it->second.admin, admin)) {
        it->second.lastUse = now;
        return true;
    }
    std::size_t count = 0;
    for (const auto& [key, session] : m_sessions)
        if (session.loggedIn && EqualsNoCase(session.admin, admin)) ++count;
    if (count >= m_limits.maxPerAdmin) return false;
    if (it == m_sessions.end()) {
        id = RandomSessionId();
        it = m_sessions.emplace(id, Session{}).first;
    }
    it->second = Session{qvString(admin), true, now};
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
