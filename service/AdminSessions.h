#pragma once
// The administration sessions of the service, named by the "QVNSessionId" cookie: a probe opens
// an anonymous one, a login binds it to an administrator (for good: another administrator's login
// on it is refused). Ids are 128-bit random; sessions end after an idle time; anonymous ones are
// capped (the oldest go first); logged-in ones are limited per administrator, and a login at the
// limit ends that administrator's least recently used session. Each logged-in session keeps the
// credential its administrator logged in with, so a changed account can end it.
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
    std::size_t maxAnonymousPerSource = 64;
};

class AdminSessions {
public:
    using Clock = std::chrono::steady_clock;

    explicit AdminSessions(SessionLimits limits = {}) : m_limits(limits) {}

    // A new anonymous session for a client at `source`. Beyond the cap per source, that source's
    // oldest anonymous session ends; beyond the total cap, the oldest of the source with the most
    // (so a source cannot push out another's pending probe by probing more).
    std::string Open(const std::string& source = {});
    // Whether `id` names a live session (anonymous or not); refreshes its idle time.
    bool IsOpen(const std::string& id);
    struct Owner {
        qvString admin;
        std::string credential;  // what the administrator's account held at the login
    };

    // The administrator of a live logged-in session; refreshes its idle time.
    std::optional<qvString> LoggedInAdmin(const std::string& id);
    std::optional<Owner> LoggedInOwner(const std::string& id);
    // Binds a live session (or, when `id` names none, a new one, whose id is stored in `id`) to
    // `admin`; at the administrator's limit its least recently used session ends. False, and
    // nothing changes, when the session is bound to another administrator.
    bool Bind(std::string& id, qvStringView admin, std::string credential = {});
    void Close(const std::string& id);
    std::size_t Count();

    // For tests: moves the clock of the idle check.
    void AdvanceForTest(std::chrono::seconds by) { m_skew += by; }

private:
    struct Session {
        qvString admin;  // empty while anonymous
        bool loggedIn = false;
        Clock::time_point lastUse;
        std::string credential;
    };

    Clock::time_point Now() const { return Clock::now() + m_skew; }
    void SweepLocked(Clock::time_point now);

    SessionLimits m_limits;
    std::mutex m_lock;
    // Drops the oldest anonymous session of `source` (its entry may name a session that logged
    // in or ended since: then nothing else goes).
    void DropOldestLocked(std::unordered_map<std::string, std::deque<std::string>>::iterator source);

    std::unordered_map<std::string, Session> m_sessions;
    // Per source, in order of opening; may name sessions gone since.
    std::unordered_map<std::string, std::deque<std::string>> m_anonymous;
    std::size_t m_anonymousCount = 0;
    Clock::duration m_skew{};
};

}  // namespace qvx::admind
