/*
 * Wraps libsodium's crypto_pwhash string API. Every hash and verification holds one of
 * kHashesRunning slots from a single process-wide HashSlots. HashPassword waits without limit,
 * while VerifyPassword throws HashesBusy when the queue is full. Each entry point calls InitSodium
 * first. DecoyHash is computed once, on first use.
 */
#include "service/PasswordHash.h"

#include <sodium.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>

namespace qvx::admind {
namespace {

void InitSodium() {
    // The static is initialised once, even across threads. A failed init is remembered, so every
    // later call throws.
    static const bool ready = sodium_init() >= 0;
    if (!ready) throw std::runtime_error("libsodium cannot be initialised");
}

// At most kHashesRunning hashes at a time: each takes 64 MiB, and a burst of logins must not
// exhaust memory. A bounded check does not queue behind more than kHashesWaiting others.
class HashSlots {
public:
    void Enter(bool bounded) {
        std::unique_lock lock(m_lock);
        // A bounded caller is refused only when all slots run and the queue is full. With 2 busy
        // and 4 waiting, the next bounded caller throws. Unbounded callers still join, raising
        // m_waiting above 4.
        if (bounded && m_busy >= kHashesRunning && m_waiting >= kHashesWaiting) throw HashesBusy();
        ++m_waiting;
        // The predicate is rechecked after every wakeup, spurious ones included.
        m_free.wait(lock, [&] { return m_busy < kHashesRunning; });
        --m_waiting;
        ++m_busy;
    }
    void Leave() {
        {
            std::lock_guard lock(m_lock);
            --m_busy;
        }
        // Freeing one slot wakes one waiter.
        m_free.notify_one();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_free;
    int m_busy = 0;
    int m_waiting = 0;
};

HashSlots& Slots() {
    static HashSlots slots;
    return slots;
}

struct SlotHold {
    // If Enter throws, the destructor never runs, so no slot that was never taken is given back.
    explicit SlotHold(bool bounded) { Slots().Enter(bounded); }
    ~SlotHold() { Slots().Leave(); }
    SlotHold(const SlotHold&) = delete;
    SlotHold& operator=(const SlotHold&) = delete;
};

}  // namespace

std::string HashPassword(std::string_view password) {
    InitSodium();
    SlotHold hold(false);
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        throw std::runtime_error("out of memory while hashing a password");
    return out;
}

bool VerifyPassword(const std::string& hash, std::string_view password) {
    InitSodium();
    // A text this long cannot fit crypto_pwhash_STRBYTES with its terminator, so it is rejected
    // before taking a slot.
    if (hash.size() >= crypto_pwhash_STRBYTES) return false;
    SlotHold hold(true);
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

const std::string& DecoyHash() {
    // The first caller pays for one unbounded hash; later calls reuse the result.
    static const std::string hash = [] {
        InitSodium();
        unsigned char random[32];
        randombytes_buf(random, sizeof random);
        // The password is 32 random bytes that are never kept.
        return HashPassword(std::string_view(reinterpret_cast<const char*>(random), sizeof random));
    }();
    return hash;
}

std::string RandomSessionId() {
    InitSodium();
    unsigned char bytes[16];
    randombytes_buf(bytes, sizeof bytes);
    char hex[sizeof bytes * 2 + 1];
    // 16 bytes give 32 hex digits, and the 33-byte buffer holds the terminator.
    sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
    return hex;
}

}  // namespace qvx::admind
