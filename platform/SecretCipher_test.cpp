/*
 * Tests the AES-256-GCM seal and open functions against a vector sealed by another implementation.
 * It then checks tamper detection, wrong keys, short input, buffer sizing, nonce freshness and
 * zeroing, sizing buffers from kSecretOverhead, the 28 bytes a sealed value adds to its plain
 * text.
 */
#include "platform/SecretCipher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

namespace qvx::platform {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Reads two hex digits per byte and skips a lone last digit. The digit lambda lowercases a letter
// with 0x20, so "4F" and "4f" both give 4*16+15 = 79.
Bytes FromHex(std::string_view hex) {
    Bytes out;
    auto digit = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(digit(hex[i]) * 16 + digit(hex[i + 1])));
    return out;
}

// Made once with an independent AES-256-GCM implementation: nonce, cipher text, tag of the
// ISO-8859-1 bytes of "Pässwort 1!".
const Bytes kKey = FromHex("747aeee809fa7036744c2f2b1b65e1a7038c8def41b910e73e799194265f9f60");
const Bytes kSealed = FromHex(
    "64f994f75e10fb078c461bc9a184e41c5dfb1a794889632d82af0adbbe54b520e6ca7c190252af");
const Bytes kPlain = {'P', 0xE4, 's', 's', 'w', 'o', 'r', 't', ' ', '1', '!'};

// Views the first kSecretKeySize bytes as a fixed-size key span, so the vector must hold at least
// 32 bytes.
SecretKeyBytes Key(const Bytes& key) { return SecretKeyBytes(key.data(), kSecretKeySize); }

TEST(SecretCipher, OpensTheFixedVector) {
    Bytes out(kSealed.size() - kSecretOverhead);
    std::size_t written = 0;
    ASSERT_EQ(SecretOpen(Key(kKey), kSealed, out, written), kSecretOk);
    EXPECT_EQ(written, kPlain.size());
    EXPECT_EQ(out, kPlain);
}

TEST(SecretCipher, EveryChangedByteFailsTheTagCheck) {
    // The empty text matters: a cipher asked for the size only would skip the tag check.
    for (const Bytes& plain : {Bytes{}, Bytes{'x'}, kPlain}) {
        Bytes sealed(plain.size() + kSecretOverhead);
        std::size_t written = 0;
        ASSERT_EQ(SecretSeal(Key(kKey), plain, sealed, written), kSecretOk);
        ASSERT_EQ(written, sealed.size());
        // Flips one bit in each byte in turn, nonce and tag included. Every change must fail,
        // report zero bytes written and leave the output, filled with 0x55 beforehand, all zeros.
        for (std::size_t at = 0; at < sealed.size(); ++at) {
            Bytes changed = sealed;
            changed[at] ^= 0x40;
            Bytes out(plain.size(), 0x55);
            EXPECT_EQ(SecretOpen(Key(kKey), changed, out, written), kSecretBadData) << at;
            EXPECT_EQ(written, 0u);
            EXPECT_EQ(out, Bytes(plain.size(), 0)) << "an unchecked text is wiped";
        }
        // The unaltered sealed value still opens, so the failures above came from the changed byte
        // alone.
        Bytes out(plain.size());
        ASSERT_EQ(SecretOpen(Key(kKey), sealed, out, written), kSecretOk);
        EXPECT_EQ(out, plain);
    }
}

TEST(SecretCipher, WrongKeyShortInputAndSmallBuffers) {
    Bytes other = kKey;
    other[0] ^= 1;
    Bytes out(64);
    // Starts at 99 so the asserts below see the sizes the calls write back: 11 for the plain text,
    // and 11 + 28 = 39 for the sealed form.
    std::size_t written = 99;
    EXPECT_EQ(SecretOpen(Key(other), kSealed, out, written), kSecretBadData);
    EXPECT_EQ(SecretOpen(Key(kKey), Bytes(kSecretOverhead - 1), out, written), kSecretBadData);

    Bytes small(kPlain.size() - 1);
    EXPECT_EQ(SecretOpen(Key(kKey), kSealed, small, written), kSecretBufferTooSmall);
    EXPECT_EQ(written, kPlain.size());
    Bytes sealed(kPlain.size() + kSecretOverhead - 1);
    EXPECT_EQ(SecretSeal(Key(kKey), kPlain, sealed, written), kSecretBufferTooSmall);
    EXPECT_EQ(written, kPlain.size() + kSecretOverhead);
}

TEST(SecretCipher, NoncesAreFresh) {
    Bytes first(kPlain.size() + kSecretOverhead), second(first.size());
    std::size_t written = 0;
    ASSERT_EQ(SecretSeal(Key(kKey), kPlain, first, written), kSecretOk);
    ASSERT_EQ(SecretSeal(Key(kKey), kPlain, second, written), kSecretOk);
    // Compares only the first 12 bytes, the nonce; two seals of the same text under the same key
    // must differ there.
    EXPECT_FALSE(std::equal(first.begin(), first.begin() + kSecretNonceSize, second.begin()));
}

TEST(SecretCipher, SecureZero) {
    std::array<std::uint8_t, 5> bytes{1, 2, 3, 4, 5};
    SecureZero(bytes.data(), bytes.size());
    EXPECT_EQ(bytes, (std::array<std::uint8_t, 5>{}));
    // A null pointer with a nonzero size must return without crashing the test.
    SecureZero(nullptr, 3);
}

}  // namespace
}  // namespace qvx::platform
