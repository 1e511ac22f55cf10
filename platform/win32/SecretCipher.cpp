// The secret cipher over CNG (bcrypt): AES with the GCM chaining mode.
#include "platform/SecretCipher.h"

#include <windows.h>  // first: bcrypt.h uses its types

#include <bcrypt.h>

#include <climits>
#include <memory>
#include <type_traits>

namespace qvx::platform {
namespace {

// ntstatus.h clashes with windows.h; the one status this code tells apart.
constexpr NTSTATUS kStatusAuthTagMismatch = static_cast<NTSTATUS>(0xC000A002u);

// NTSTATUS success and informational codes are non-negative; warnings and errors have the sign bit
// set.
bool Succeeded(NTSTATUS status) { return status >= 0; }

// Deleters that let unique_ptr own the CNG provider and key handles.
struct AlgorithmClose {
    void operator()(void* handle) const noexcept { BCryptCloseAlgorithmProvider(handle, 0); }
};
struct KeyDestroy {
    void operator()(void* handle) const noexcept { BCryptDestroyKey(handle); }
};
using Algorithm = std::unique_ptr<std::remove_pointer_t<BCRYPT_ALG_HANDLE>, AlgorithmClose>;
using Key = std::unique_ptr<std::remove_pointer_t<BCRYPT_KEY_HANDLE>, KeyDestroy>;

// The AES-GCM key object for `key`, or null.
Key MakeKey(SecretKeyBytes key, Algorithm& algorithm) {
    BCRYPT_ALG_HANDLE alg = nullptr;
    if (!Succeeded(BCryptOpenAlgorithmProvider(&alg, BCRYPT_AES_ALGORITHM, nullptr, 0))) return {};
    // The provider is owned from the moment it opens, so it is closed on every later failure. The
    // caller must keep algorithm alive as long as the key is used.
    algorithm.reset(alg);
    // The property value is the wide mode name. Its sizeof includes the terminating NUL, which is
    // the byte count passed.
    auto* mode = reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(BCRYPT_CHAIN_MODE_GCM));
    if (!Succeeded(
            BCryptSetProperty(alg, BCRYPT_CHAINING_MODE, mode, sizeof(BCRYPT_CHAIN_MODE_GCM), 0)))
        return {};
    BCRYPT_KEY_HANDLE handle = nullptr;
    // With a null key-object buffer and zero length, CNG allocates the key object itself.
    if (!Succeeded(BCryptGenerateSymmetricKey(alg, &handle, nullptr, 0,
                                              const_cast<PUCHAR>(key.data()),
                                              static_cast<ULONG>(key.size()), 0)))
        return {};
    return Key(handle);
}

// Encryption writes the tag through this pointer; decryption reads the expected tag from it.
BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO ModeInfo(const std::uint8_t* nonce, std::uint8_t* tag) {
    BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info{};
    info.cbSize = sizeof(info);
    info.dwInfoVersion = BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO_VERSION;
    info.pbNonce = const_cast<PUCHAR>(nonce);
    info.cbNonce = static_cast<ULONG>(kSecretNonceSize);
    info.pbTag = tag;
    info.cbTag = static_cast<ULONG>(kSecretTagSize);
    return info;
}

// Sizes go to CNG as ULONG, and any size within 64 of ULONG_MAX is refused as well.
bool FitsUlong(std::size_t size) { return size <= static_cast<std::size_t>(ULONG_MAX) - 64; }

}  // namespace

// A request larger than ULONG can hold fails rather than being split. An empty span succeeds
// without calling CNG.
std::uint32_t SecretRandom(std::span<std::uint8_t> out) {
    if (out.size() > ULONG_MAX) return kSecretInternalError;
    if (out.empty()) return kSecretOk;
    return Succeeded(BCryptGenRandom(nullptr, out.data(), static_cast<ULONG>(out.size()),
                                     BCRYPT_USE_SYSTEM_PREFERRED_RNG))
               ? kSecretOk
               : kSecretInternalError;
}

std::uint32_t SecretSeal(SecretKeyBytes key, std::span<const std::uint8_t> plain,
                         std::span<std::uint8_t> out, std::size_t& written) {
    // written is set before any check, so kSecretBufferTooSmall still tells the caller how much
    // room is needed. The output is the nonce, then the ciphertext, then the tag right after it;
    // for example, 10 plain bytes need 10 + kSecretOverhead.
    written = plain.size() + kSecretOverhead;
    if (!FitsUlong(plain.size())) return kSecretInternalError;
    if (out.size() < written) return kSecretBufferTooSmall;

    std::uint8_t* nonce = out.data();
    std::uint8_t* body = nonce + kSecretNonceSize;
    std::uint8_t* tag = body + plain.size();
    // A fresh random nonce is drawn on each call and written straight into the output's first
    // bytes.
    if (!Succeeded(BCryptGenRandom(nullptr, nonce, static_cast<ULONG>(kSecretNonceSize),
                                   BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
        return kSecretInternalError;

    Algorithm algorithm;
    Key handle = MakeKey(key, algorithm);
    if (!handle) return kSecretInternalError;
    BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info = ModeInfo(nonce, tag);
    // Input and output are never null, not even for an empty text: a null output asks for the
    // size only.
    std::uint8_t none = 0;
    auto* input = plain.empty() ? &none : const_cast<PUCHAR>(plain.data());
    ULONG result = 0;
    const NTSTATUS status =
        BCryptEncrypt(handle.get(), input, static_cast<ULONG>(plain.size()), &info, nullptr, 0,
                      plain.empty() ? &none : body, static_cast<ULONG>(plain.size()), &result, 0);
    // On failure the whole output range, nonce included, is wiped so no partial ciphertext
    // remains.
    if (!Succeeded(status) || result != plain.size()) {
        SecureZero(out.data(), written);
        return kSecretInternalError;
    }
    return kSecretOk;
}

std::uint32_t SecretOpen(SecretKeyBytes key, std::span<const std::uint8_t> sealed,
                         std::span<std::uint8_t> out, std::size_t& written) {
    // written stays 0 until the body size is known. From then on it reports the plain size, even
    // when kSecretBufferTooSmall is returned.
    written = 0;
    // Input shorter than the overhead cannot hold a nonce and a tag.
    if (sealed.size() < kSecretOverhead) return kSecretBadData;
    const std::size_t bodySize = sealed.size() - kSecretOverhead;
    written = bodySize;
    if (!FitsUlong(bodySize)) return kSecretInternalError;
    if (out.size() < bodySize) return kSecretBufferTooSmall;

    const std::uint8_t* nonce = sealed.data();
    const std::uint8_t* body = nonce + kSecretNonceSize;
    // ModeInfo takes a writable tag pointer, so the tag at the end of the const input is copied to
    // a local array first.
    std::uint8_t tag[kSecretTagSize];
    for (std::size_t i = 0; i < kSecretTagSize; ++i) tag[i] = body[bodySize + i];

    Algorithm algorithm;
    Key handle = MakeKey(key, algorithm);
    if (!handle) {
        written = 0;
        return kSecretInternalError;
    }
    BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info = ModeInfo(nonce, tag);
    // Never a null output: with an empty text and a null output bcrypt only reports the size and
    // does not check the tag.
    std::uint8_t none = 0;
    auto* input = bodySize == 0 ? &none : const_cast<PUCHAR>(body);
    ULONG result = 0;
    const NTSTATUS status =
        BCryptDecrypt(handle.get(), input, static_cast<ULONG>(bodySize), &info, nullptr, 0,
                      bodySize == 0 ? &none : out.data(), static_cast<ULONG>(bodySize), &result, 0);
    // On any failure the output is wiped so no unauthenticated plaintext is left. A tag mismatch,
    // or a successful call with the wrong length, counts as bad data; any other status is an
    // internal error.
    if (!Succeeded(status) || result != bodySize) {
        SecureZero(out.data(), bodySize);
        written = 0;
        return status == kStatusAuthTagMismatch || Succeeded(status) ? kSecretBadData
                                                                     : kSecretInternalError;
    }
    return kSecretOk;
}

// Null or zero size does nothing. SecureZeroMemory is used because a plain memset on memory that
// is not read again may be optimized away.
void SecureZero(void* data, std::size_t size) noexcept {
    if (data && size) SecureZeroMemory(data, size);
}

}  // namespace qvx::platform
