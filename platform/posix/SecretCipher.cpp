// The secret cipher over OpenSSL's EVP interface.
#include "platform/SecretCipher.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>
#include <memory>

namespace qvx::platform {
namespace {

struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* ctx) const noexcept { EVP_CIPHER_CTX_free(ctx); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

// OpenSSL takes lengths as int, so sizes are capped 64 below INT_MAX, which leaves a margin under
// the int limit.
bool FitsInt(std::size_t size) { return size <= static_cast<std::size_t>(INT_MAX) - 64; }

}  // namespace

std::uint32_t SecretRandom(std::span<std::uint8_t> out) {
    if (!FitsInt(out.size())) return kSecretInternalError;
    // An empty span succeeds without calling RAND_bytes.
    if (out.empty()) return kSecretOk;
    return RAND_bytes(out.data(), static_cast<int>(out.size())) == 1 ? kSecretOk : kSecretInternalError;
}

std::uint32_t SecretSeal(SecretKeyBytes key, std::span<const std::uint8_t> plain,
                         std::span<std::uint8_t> out, std::size_t& written) {
    // Written is set before any check, so a caller given kSecretBufferTooSmall learns the size it
    // needs. For example, 100 plain bytes need 100 + kSecretOverhead.
    written = plain.size() + kSecretOverhead;
    if (!FitsInt(plain.size())) return kSecretInternalError;
    if (out.size() < written) return kSecretBufferTooSmall;

    // The sealed layout is the nonce, then a ciphertext exactly as long as the plaintext (GCM adds
    // no padding), then the tag.
    std::uint8_t* nonce = out.data();
    std::uint8_t* body = nonce + kSecretNonceSize;
    std::uint8_t* tag = body + plain.size();
    // A fresh random nonce is drawn for every seal, since GCM must never reuse a nonce under the
    // same key.
    if (RAND_bytes(nonce, static_cast<int>(kSecretNonceSize)) != 1) return kSecretInternalError;

    CipherContext ctx(EVP_CIPHER_CTX_new());
    int length = 0;
    bool ok =
        ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce) == 1;
    // Empty plaintext skips the update step. The final step still produces a tag.
    if (ok && !plain.empty())
        ok = EVP_EncryptUpdate(ctx.get(), body, &length, plain.data(),
                               static_cast<int>(plain.size())) == 1;
    std::uint8_t tail[16];  // GCM's final step writes nothing; it gets a buffer all the same
    ok = ok && EVP_EncryptFinal_ex(ctx.get(), tail, &length) == 1 &&
         EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kSecretTagSize),
                             tag) == 1;
    if (!ok) {
        // Any failure wipes the whole output, nonce included, so no partial result is left behind.
        SecureZero(out.data(), written);
        return kSecretInternalError;
    }
    return kSecretOk;
}

std::uint32_t SecretOpen(SecretKeyBytes key, std::span<const std::uint8_t> sealed,
                         std::span<std::uint8_t> out, std::size_t& written) {
    written = 0;
    // Input shorter than the overhead cannot hold both a nonce and a tag.
    if (sealed.size() < kSecretOverhead) return kSecretBadData;
    const std::size_t bodySize = sealed.size() - kSecretOverhead;
    // As in SecretSeal, the needed size is reported before the buffer check.
    written = bodySize;
    if (!FitsInt(bodySize)) return kSecretInternalError;
    if (out.size() < bodySize) return kSecretBufferTooSmall;

    const std::uint8_t* nonce = sealed.data();
    const std::uint8_t* body = nonce + kSecretNonceSize;
    // OpenSSL takes the expected tag through a non-const pointer but only reads it.
    std::uint8_t tag[kSecretTagSize];
    // The tag is the last kSecretTagSize bytes, following the body.
    for (std::size_t i = 0; i < kSecretTagSize; ++i) tag[i] = body[bodySize + i];

    CipherContext ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce) != 1) {
        written = 0;
        return kSecretInternalError;
    }
    int length = 0;
    std::uint8_t tail[16];  // GCM's final step writes nothing; it gets a buffer all the same
    bool ok = true;
    if (bodySize != 0)
        ok = EVP_DecryptUpdate(ctx.get(), out.data(), &length, body, static_cast<int>(bodySize)) ==
             1;
    // The expected tag must be set before DecryptFinal, which is where the tag is checked. A
    // failure there means the data or key did not authenticate.
    ok = ok &&
         EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kSecretTagSize),
                             tag) == 1 &&
         EVP_DecryptFinal_ex(ctx.get(), tail, &length) == 1;
    if (!ok) {
        // The update step has already written plaintext into out, so it is wiped when
        // authentication fails and no unverified data remains.
        SecureZero(out.data(), bodySize);
        written = 0;
        return kSecretBadData;
    }
    return kSecretOk;
}

void SecureZero(void* data, std::size_t size) noexcept {
    // Null or zero-size input is skipped.
    if (data && size) OPENSSL_cleanse(data, size);
}

}  // namespace qvx::platform
