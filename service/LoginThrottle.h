#pragma once
// Failed logins, counted per source address and administrator name (unknown names alike, so the
// answers do not tell which names exist). A source that guessed wrong as often as the policy
// allows is locked out of that name for a while; the administrator's own address is not. A check
// is reserved before the password is hashed and counted in the same step, so however many
// logins run at once, at most the allowed number of guesses is ever checked.
#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "foundation/qvText.h"

namespace qvx::admind {

struct LoginPolicy {
    int maxFailures = 5;   // failed logins in a row, from one source for one name, that lock it
    int lockSeconds = 60;  // how long it stays locked
};

class LoginThrottle {
public:
    using Clock = std::chrono::steady_clock;

    // At most `maxEntries` (source, name) pairs are remembered; beyond, the least recently used
    // one that is neither locked nor being checked is forgotten.
    explicit LoginThrottle(std::size_t maxEntries = 65536) : m_maxEntries(maxEntries) {}

    // Reserves one password check for `name` from `source`. False while that pair is locked, or
    // while its failures and the checks under way reach the limit; `secondsLeft` then says for
    // how long.
    bool Begin(const std::string& source, qvStringView name, const LoginPolicy& policy, int& secondsLeft);
    enum class Outcome { Passed, Failed, NotChecked };
    // Ends a reserved check: a pass clears the pair's failures, a failure counts (and may lock),
    // a check that did not take place gives its reservation back.
    void End(const std::string& source, qvStringView name, const LoginPolicy& policy, Outcome outcome);

    // For tests: moves the clock of the locks.
    void AdvanceForTest(std::chrono::seconds by);

private:
    struct Entry {
        int failures = 0;
        int checking = 0;
        Clock::time_point lockedUntil{};
        Clock::time_point lastUse{};
    };
    using Key = std::pair<std::string, qvString>;  // source, name folded to lower case

    Clock::time_point Now() const { return Clock::now() + m_skew; }
    void MakeRoomLocked(Clock::time_point now);

    std::size_t m_maxEntries;
    std::mutex m_lock;
    std::map<Key, Entry> m_entries;
    Clock::duration m_skew{};
};

// Ends a reserved check when it goes out of scope; a failure unless Pass or NotChecked was called.
class LoginCheck {
public:
    LoginCheck(LoginThrottle& throttle, const std::string& source, qvStringView name, const LoginPolicy& policy)
        : m_throttle(throttle), m_source(source), m_name(name), m_policy(policy) {}
    ~LoginCheck() { m_throttle.End(m_source, m_name, m_policy, m_outcome); }
    LoginCheck(const LoginCheck&) = delete;
    LoginCheck& operator=(const LoginCheck&) = delete;
    void Pass() { m_outcome = LoginThrottle::Outcome::Passed; }
    void NotChecked() { m_outcome = LoginThrottle::Outcome::NotChecked; }

private:
    LoginThrottle& m_throttle;
    const std::string& m_source;
    qvString m_name;
    const LoginPolicy& m_policy;
    LoginThrottle::Outcome m_outcome = LoginThrottle::Outcome::Failed;
};

}  // namespace qvx::admind
