#pragma once
// Administrator passwords are kept only as salted, memory-hard hashes (argon2id, in the standard
// "$argon2id$..." text form with its own salt and cost settings).
#include <string>
#include <string_view>

namespace qvx::admind {

// Throws std::runtime_error when hashing fails (out of memory).
std::string HashPassword(std::string_view password);
// Constant-time with respect to the password; false for a malformed hash.
bool VerifyPassword(const std::string& hash, std::string_view password);
// A hash of a random password, verified against when the user is unknown, so a missing name and
// a wrong password cost the same time.
const std::string& DecoyHash();

// 128 random bits as 32 lower-case hexadecimal digits.
std::string RandomSessionId();

}  // namespace qvx::admind
