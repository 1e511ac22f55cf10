#pragma once
// Administrator passwords are kept only as salted, memory-hard hashes (argon2id, in the standard
// "$argon2id$..." text form with its own salt and cost settings).
#include <stdexcept>
#include <string>
#include <string_view>

namespace qvx::admind {

// At most two hashes run at once (64 MiB each) and at most kHashesWaiting more wait for their
// turn: a check beyond that throws HashesBusy at once, so a flood of logins holds only a few of
// the service's connection threads and the rest stay free for commands.
constexpr int kHashesRunning = 2;
constexpr int kHashesWaiting = 4;
class HashesBusy : public std::runtime_error {
public:
    HashesBusy() : std::runtime_error("too many password checks at once") {}
};

// Throws std::runtime_error when hashing fails (out of memory). Waits for its turn without a
// limit (it is not reached from the network).
std::string HashPassword(std::string_view password);
// Constant-time with respect to the password; false for a malformed hash. Throws HashesBusy.
bool VerifyPassword(const std::string& hash, std::string_view password);
// A hash of a random password, verified against when the user is unknown, so a missing name and
// a wrong password cost the same time.
const std::string& DecoyHash();

// 128 random bits as 32 lower-case hexadecimal digits.
std::string RandomSessionId();

}  // namespace qvx::admind
