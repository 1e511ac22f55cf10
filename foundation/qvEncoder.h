#pragma once
// The text encodings of the system: the value encoding (UTF-8, then percent-encoding) that makes
// any text safe inside the administration protocol, Base64, and the sealing of the values that the
// settings keep encrypted. An encoder is a short-lived object. Texts are returned by value (so two
// calls in one expression never share a buffer); the bytes of a Base64 decode stay the encoder's
// until its next decode or its destruction.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "foundation/qvErrorHandler.h"
#include "foundation/qvSecretKey.h"

namespace qvx {

// An allocator that leaves the elements a vector grows by uninitialised (no zero fill): for
// buffers whose every element is written before it is read.
template <class T>
struct qvNoFillAllocator : std::allocator<T> {
    using value_type = T;
    template <class U>
    struct rebind {
        using other = qvNoFillAllocator<U>;
    };
    qvNoFillAllocator() = default;
    template <class U>
    qvNoFillAllocator(const qvNoFillAllocator<U>&) noexcept {}

    template <class U>
    void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

class qvEncoder : public qvErrorHandler {
public:
    qvEncoder() = default;
    ~qvEncoder() override;

    // UTF-8 of `text`, then URLEncode(..., false). Also assigned to `out` when given.
    qvString EncodeValue(qvStringView text, qvString* out = nullptr);
    // URLDecode, then the bytes read as UTF-8 (an invalid sequence becomes U+FFFD).
    qvString DecodeValue(qvStringView text, qvString* out = nullptr);
    // The same for a text of one-byte characters (as the XML reader keeps element texts), without
    // widening it first.
    qvString DecodeValue(std::string_view text);

    // Letters, digits, "/" and "." stay; with keepReserved also "-_.!~*'();/?:@&=+$,"; every
    // other (low 8 bits of a) character becomes "%" and two upper-case hexadecimal digits.
    qvString URLEncode(qvStringView text, bool keepReserved);
    // "%" and two hexadecimal digits give one byte; other characters give their low 8 bits. A "%"
    // with fewer than two characters after it is copied as it stands.
    qvString URLDecode(qvStringView text);

    // Standard Base64 with "=" fill and no line breaks. Also assigned to `out` when given.
    qvString Base64Encode(const void* bytes, std::size_t length, qvString* out = nullptr);
    // The decoded bytes, owned by the encoder until the next Base64Decode or its destruction;
    // `length` gets their number. Each character is looked up by its low 7 bits; "=" is skipped
    // anywhere; any other character outside the alphabet ends the decoding with `length` 0 (the
    // bytes decoded before it stay in the buffer). Bits that do not fill a byte at the end are
    // dropped. May return null when nothing was decoded.
    const std::uint8_t* Base64Decode(qvStringView text, std::size_t& length);

    // Seal and open with the secret cipher under the installation's key (see qvSecretKey.h).
    // `inOutLength` holds the capacity of `out` and gets the number of bytes written or, when the
    // capacity is too small (result 122), needed. Sealing adds 28 bytes. Returns the cipher's
    // result code (see platform/SecretCipher.h, or QVERR_SECRET_KEY_MISSING/_MALFORMED); on
    // failure the encoder's error is 65535 with that code as sub-error.
    std::uint32_t DESEncrypt(const std::uint8_t* data, std::size_t length, std::uint8_t* out,
                             std::size_t& inOutLength);
    std::uint32_t DESDecrypt(const std::uint8_t* data, std::size_t length, std::uint8_t* out,
                             std::size_t& inOutLength);

    // The encrypted setting blob: byte 0 is 1, bytes 1 and 2 the length n (16-bit little-endian)
    // of the sealed data, bytes 3 to n + 2 the sealed ANSI form of the text. A text that the ANSI
    // code page cannot hold exactly, or whose sealed form would reach 4096 bytes, is refused.
    // Returns the encoder's error code (0 or 65535 with the reason as sub-error).
    std::uint32_t EncryptSettingBlob(qvStringView text, std::vector<std::uint8_t>& blob);
    // Reads a blob written by EncryptSettingBlob, or an older plain value: UTF-16LE text of 1 to
    // 131 characters (up to the end or a NUL) whose first byte is a printable 7-bit character.
    // Returns the encoder's error code; on failure `text` is empty.
    std::uint32_t DecryptSettingBlob(std::span<const std::uint8_t> blob, qvString& text);

    // Uses `key` in place of the installation's key for the sealing calls that follow.
    void UseSecretKey(const qvSecretKey& key) { m_secretKey = key; }

    // Sealed data inside a blob is shorter than this; a length of this or more marks an older
    // plain value.
    static constexpr std::size_t kBlobSealedLimit = 4096;
    static constexpr std::size_t kBlobHeaderSize = 3;
    static constexpr std::size_t kLegacyTextLimit = 131;

protected:
    std::vector<std::uint8_t, qvNoFillAllocator<std::uint8_t>> m_decoded;

private:
    // The key to seal with: the one given by UseSecretKey, else the installation's. Sets the
    // error and returns its sub-error code when there is none.
    std::uint32_t GetSecretKey(qvSecretKey& key);
    std::uint32_t Seal(bool open, const std::uint8_t* data, std::size_t length, std::uint8_t* out,
                       std::size_t& inOutLength);
    std::uint32_t Fail(std::uint32_t subCode, qvStringView subText = {});

    qvSecretKey m_secretKey;
};

}  // namespace qvx
