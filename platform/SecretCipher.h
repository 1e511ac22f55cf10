#pragma once
// The secret cipher that seals the values the settings keep encrypted: AES-256-GCM.
//
// Sealed form: a 12-byte random nonce, the cipher text (as long as the plain text), then the
// 16-byte authentication tag. Both implementations (OpenSSL, CNG bcrypt) give the same bytes for
// the same key, nonce and plain text, so each reads what the other wrote.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace qvx::platform {

inline constexpr std::size_t kSecretKeySize = 32;
inline constexpr std::size_t kSecretNonceSize = 12;
inline constexpr std::size_t kSecretTagSize = 16;
inline constexpr std::size_t kSecretOverhead = kSecretNonceSize + kSecretTagSize;

using SecretKeyBytes = std::span<const std::uint8_t, kSecretKeySize>;

// Result codes of the cipher (Windows error numbers).
inline constexpr std::uint32_t kSecretOk = 0;
// ERROR_INVALID_DATA: the sealed data is too short, was altered, or was sealed with another key.
inline constexpr std::uint32_t kSecretBadData = 13;
// ERROR_INSUFFICIENT_BUFFER: the output buffer is too small; `written` holds the size needed.
inline constexpr std::uint32_t kSecretBufferTooSmall = 122;
// ERROR_INTERNAL_ERROR: the crypto library failed (no random numbers, no AES-GCM).
inline constexpr std::uint32_t kSecretInternalError = 1359;

// Seals `plain` into `out` (at least plain.size() + kSecretOverhead bytes) with a fresh random
// nonce. `written` gets the number of bytes written (or needed).
std::uint32_t SecretSeal(SecretKeyBytes key, std::span<const std::uint8_t> plain,
                         std::span<std::uint8_t> out, std::size_t& written);

// Checks and opens `sealed` into `out` (at least sealed.size() - kSecretOverhead bytes). When the
// tag is wrong, what was written to `out` is wiped again. `written` gets the number of bytes
// written (or needed).
std::uint32_t SecretOpen(SecretKeyBytes key, std::span<const std::uint8_t> sealed,
                         std::span<std::uint8_t> out, std::size_t& written);

// Fills `out` from the system's random source (the one the nonces come from); kSecretOk or
// kSecretInternalError.
std::uint32_t SecretRandom(std::span<std::uint8_t> out);

// Overwrites `size` bytes at `data` with zeros in a way the compiler does not drop.
void SecureZero(void* data, std::size_t size) noexcept;

// Overwrites a text that held a secret as SecureZero does, then empties it (its room stays).
template <class Char>
void SecureClear(std::basic_string<Char>& text) noexcept {
    SecureZero(text.data(), text.size() * sizeof(Char));
    text.clear();
}

}  // namespace qvx::platform
