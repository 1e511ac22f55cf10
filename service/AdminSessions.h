#pragma once
// The administration sessions of the service, named by the "QVNSessionId" cookie: a probe opens
// an anonymous one, a login binds it to an administrator. Ids are 128-bit random; sessions end
// after an idle time; anonymous ones are capped (the oldest go first), logged-in ones are limited
// per administrator.
#include <chrono>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "foundation/qvText.h"

namespace qvx::admind {

struct SessionLimits {
    std::chrono::seconds idleTimeout{30 * 60};
    std::size_t maxPerAdmin = 16;
    std::size_t maxAnonymous = 4096;
};

class AdminSessions {
public:
    using Clock = std::chrono::steady_clock;

    explicit AdminSessions(SessionLimits limits = {}) : m_limits(limits) {}

    // A new anonymous session.
    std::string Open();
    // Whether `id` names a live session (anonymous or not); refreshes its idle time.
    bool IsOpen(const std::string& id);
    // The administrator of a live logged-in session; refreshes its idle time.
    std::optional<qvString> LoggedInAdmin(const std::string& id);
    // Binds a live session (or, when `id` names none, a new one, whose id is stored in `id`) to
    // `admin`. False when the administrator has as many sessions as allowed.
    bool Bind(std::string& id, qvStringView admin);
    void Close(const std::string& id);
    std::size_t Count();

    // For tests: moves the clock of the idle check.
    void AdvanceForTest(std::chrono::seconds by) { m_skew += by; }

private:
    struct Session {
        qvString admin;  // empty while anonymous
        bool loggedIn = false;
        Clock::time_point lastUse;
    };

    Clock::time_point Now() const { return Clock::now() + m_skew; }
    void SweepLocked(Clock::time_point now);

    SessionLimits m_limits;
    std::mutex m_lock;
    std::unordered_map<std::string, Session> m_sessions;
    std::deque<std::string> m_anonymous;  // in order of opening; may name sessions gone since
    Clock::duration m_skew{};
};

}  // namespace qvx::admind
