/*
 * Checks qvEncoder's value encoding, URL escapes, Base64 and the sealing of setting blobs,
 * together with qvSecretKey's hex parsing and registry reading. Registry access goes to a
 * temporary store that is chosen when g_store is initialised, before any test runs. Blob tests
 * either install a fixed key with UseSecretKey or set QVX_SECRET_KEY through SecretKeyVariable.
 * They then compare against one fixed sealed vector. A failure must set the error, the expected
 * sub-error and a non-empty sub-error text, which ExpectFailure checks.
 */
#include "foundation/qvEncoder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "foundation/qvRegistry.h"
#include "platform/testing/TemporaryRegistry.h"

namespace qvx {
namespace {

// Only the initialiser's side effect matters: it runs at load time, so every test in the file sees
// the temporary store.
[[maybe_unused]] const bool g_store = testing::UseTemporaryRegistryStore();

using Bytes = std::vector<std::uint8_t>;

Bytes FromHex(std::string_view hex) {
    Bytes out;
    // Digits are not validated. OR-ing 0x20 lower-cases a letter, so 'F' (0x46) becomes 'f' (0x66)
    // and gives 15, the same as 'f'.
    auto digit = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    // The loop needs i + 1 < size, so a lone final digit is ignored.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(digit(hex[i]) * 16 + digit(hex[i + 1])));
    return out;
}

Bytes FromAscii(std::string_view text) { return Bytes(text.begin(), text.end()); }

// UTF-16LE bytes of a text (the older plain form of a stored secret).
Bytes Utf16Le(qvStringView text) {
    Bytes out;
    for (char16_t c : text) {
        // Low byte first, then high byte, as UTF-16LE stores each unit.
        out.push_back(static_cast<std::uint8_t>(c & 0xFF));
        out.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    return out;
}

// ---- value encoding ----

TEST(qvEncoder, EncodeValue) {
    struct Case {
        qvString text;
        qvString want;
    };
    // With keepReserved false, "-" and "_" are escaped but "." and "/" are not. "é" becomes its
    // two UTF-8 bytes C3 A9, and characters outside the BMP become four bytes.
    const Case cases[] = {
        {u"", u""},
        {u"a.b/c", u"a.b/c"},
        {u"x-y_z", u"x%2Dy%5Fz"},
        {u"a b&\u00E9", u"a%20b%26%C3%A9"},
        {u"AZaz09", u"AZaz09"},
        {u"%\t\r\n", u"%25%09%0D%0A"},
        {qvString(u"a\0b", 3), u"a%00b"},
        {u"\u6771\U0001F600", u"%E6%9D%B1%F0%9F%98%80"},
        {u"\xD800x", u"%EF%BF%BDx"},  // an unpaired surrogate is sent as U+FFFD
    };
    for (const Case& c : cases) {
        qvEncoder encoder;
        qvString out;
        // Both the returned text and the optional out parameter must hold the encoding.
        EXPECT_EQ(encoder.EncodeValue(c.text, &out), c.want);
        EXPECT_EQ(out, c.want);
    }
}

TEST(qvEncoder, URLEncodeKeepsReservedOnlyWhenAsked) {
    qvEncoder encoder;
    // Even with keepReserved, space, "%", the quote and "<" are escaped.
    EXPECT_EQ(encoder.URLEncode(u"-_.!~*'();/?:@&=+$, %\"<", true),
              u"-_.!~*'();/?:@&=+$,%20%25%22%3C");
    EXPECT_EQ(encoder.URLEncode(u"-_.!~*'();/?:@&=+$,", false),
              u"%2D%5F.%21%7E%2A%27%28%29%3B/%3F%3A%40%26%3D%2B%24%2C");
    // Only the low 8 bits of a character count.
    EXPECT_EQ(encoder.URLEncode(u"\u0141\u01E9", false), u"A%E9");
}

TEST(qvEncoder, URLDecode) {
    struct Case {
        qvString text;
        qvString want;
    };
    // "+" stays "+" and is never turned into a space. A "%" lacking two following characters is
    // copied unchanged.
    const Case cases[] = {
        {u"%41%6a", u"Aj"},
        {u"%2d%2D", u"--"},
        {u"a+b", u"a+b"},
        {u"%", u"%"},
        {u"a%", u"a%"},
        {u"a%4", u"a%4"},
        {u"%%41", u"T1"},  // digits are not checked: "%%4" gives one byte, "1" is copied
        {u"\u0141", u"A"},
    };
    for (const Case& c : cases) {
        qvEncoder encoder;
        EXPECT_EQ(encoder.URLDecode(c.text), c.want) << std::string(c.text.begin(), c.text.end());
    }
}

TEST(qvEncoder, TruncatedEscapeAtTheEndIsCopiedAndNothingPastTheTextIsRead) {
    // Each text sits in a heap block of exactly its size, so a read past it is caught by the
    // address sanitizer; the views also stop short of characters that would complete an escape.
    const qvString backing = u"ab%41";
    // Sizes 3 and 4 give "ab%" and "ab%4", escapes cut short at the very end of the view.
    for (std::size_t size : {3u, 4u}) {
        std::vector<char16_t> exact(backing.begin(),
                                    backing.begin() + static_cast<std::ptrdiff_t>(size));
        const qvStringView text(exact.data(), exact.size());
        qvEncoder encoder;
        EXPECT_EQ(encoder.URLDecode(text), backing.substr(0, size));
        // DecodeValue runs URLDecode first, so the same cut-short escape must pass through it
        // unchanged.
        EXPECT_EQ(encoder.DecodeValue(text), backing.substr(0, size));
    }
}

TEST(qvEncoder, DecodeValueTurnsInvalidUtf8IntoReplacementCharacters) {
    struct Case {
        qvString text;
        qvString want;
    };
    // A cut-short multi-byte sequence gives one U+FFFD. The overlong pair gives one U+FFFD per
    // byte, and so does a lone invalid byte. A valid four-byte sequence becomes a surrogate pair.
    const Case cases[] = {
        {u"%C3%28", u"\uFFFD("},
        {u"%FF", u"\uFFFD"},
        {u"x%E2%82", u"x\uFFFD"},
        {u"%C0%AF", u"\uFFFD\uFFFD"},  // overlong "/"
        {u"%ED%A0%80", u"\uFFFD"},     // an encoded surrogate
        {u"%F0%9F%98%80", u"\U0001F600"},
    };
    for (const Case& c : cases) {
        qvEncoder encoder;
        qvString out;
        EXPECT_EQ(encoder.DecodeValue(c.text, &out), c.want);
        EXPECT_EQ(out, c.want);
    }
}

TEST(qvEncoder, DecodeValueInvertsEncodeValue) {
    // The texts cover a NUL inside the text, surrogate pairs, and "%41%", whose "%" signs are
    // escaped as %25 and so come back literally instead of being decoded.
    const qvString texts[] = {
        u"",
        u"plain",
        u"a b&\u00E9 <x>\t\"quoted\" 100%",
        u"Gr\u00FC\u00DFe, \u6771\u4EAC, \u0416",
        u"\U0001F600 and \U00010348",
        qvString(u"nul\0inside", 10),
        u"%41%",
    };
    for (const qvString& text : texts) {
        qvEncoder encoder;
        const qvString encoded = encoder.EncodeValue(text);
        EXPECT_EQ(encoder.DecodeValue(encoded), text);
    }
}

// ---- Base64 ----

struct Base64Case {
    std::string bytes;
    qvString text;
};
// The final case holds bytes with the high bit set and a NUL, which produce "/" characters and two
// fill characters.
const Base64Case kBase64Cases[] = {
    {"", u""},
    {"a", u"YQ=="},
    {"ab", u"YWI="},
    {"abc", u"YWJj"},
    {"f", u"Zg=="},
    {"fo", u"Zm8="},
    {"foo", u"Zm9v"},
    {"foob", u"Zm9vYg=="},
    {"fooba", u"Zm9vYmE="},
    {"foobar", u"Zm9vYmFy"},
    {std::string("\xFF\xFE\x00\x3F", 4), u"//4APw=="},
};

std::string Decoded(qvEncoder& encoder, qvStringView text, std::size_t& length) {
    const std::uint8_t* bytes = encoder.Base64Decode(text, length);
    // When nothing was decoded, the pointer may be null, so it is read only when length is
    // nonzero.
    return length ? std::string(reinterpret_cast<const char*>(bytes), length) : std::string();
}

TEST(qvEncoder, Base64EncodeStandardExamples) {
    for (const Base64Case& c : kBase64Cases) {
        qvEncoder encoder;
        qvString out;
        EXPECT_EQ(encoder.Base64Encode(c.bytes.data(), c.bytes.size(), &out), c.text);
        EXPECT_EQ(out, c.text);
    }
    qvEncoder encoder;
    // A null pointer with a nonzero length encodes to an empty text.
    EXPECT_EQ(encoder.Base64Encode(nullptr, 5), u"");
}

TEST(qvEncoder, Base64DecodeStandardExamples) {
    for (const Base64Case& c : kBase64Cases) {
        qvEncoder encoder;
        // Starting from 99 shows that every decode overwrites length, down to 0 for the empty
        // text.
        std::size_t length = 99;
        EXPECT_EQ(Decoded(encoder, c.text, length), c.bytes);
        EXPECT_EQ(length, c.bytes.size());
    }
}

TEST(qvEncoder, Base64DecodeEdgeCases) {
    struct Case {
        qvString text;
        std::string want;    // the bytes reported
        std::size_t length;  // the length reported
        std::string kept;    // the bytes left in the buffer
    };
    // "YQ": Y is 24 (011000) and Q is 16 (010000); the first 8 of these 12 bits, 01100001, are
    // 0x61 "a", and the last 4 are dropped. 0xED and 0x1ED both have low 7 bits 0x6D, "m", so
    // "Z?9v" reads as "Zm9v".
    const Case cases[] = {
        {u"YQ", "a", 1, "a"},         // no fill needed
        {u"Y", "", 0, ""},            // six bits make no byte
        {u"Y=WJj", "abc", 3, "abc"},  // "=" is skipped anywhere
        {u"=Y=W=J=j=YWJjYWJj", "abcabcabc", 9, "abcabcabc"},
        {u"a*b", "", 0, ""},
        {u"Zm9v*YmFy", "", 0, "foo"},  // decoded bytes stay, the length is 0
        {u"Zm9vY*", "", 0, "foo"},
        {u"Zm9v YmFy", "", 0, "foo"},  // white space is not in the alphabet
        {u"Zm9v\nYmFy", "", 0, "foo"},
        {u"Z\u00ED9v", "foo", 3, "foo"},  // looked up by the low 7 bits
        {u"Z\u01ED9v", "foo", 3, "foo"},
    };
    for (const Case& c : cases) {
        qvEncoder encoder;
        std::size_t length = 99;
        const std::uint8_t* bytes = encoder.Base64Decode(c.text, length);
        EXPECT_EQ(length, c.length) << std::string(c.text.begin(), c.text.end());
        // Kept bytes are checked only when some are expected, because a decode that produced
        // nothing may return null.
        if (!c.kept.empty()) {
            ASSERT_NE(bytes, nullptr);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), c.kept.size()), c.kept);
        }
        // A second decode of the same text on the same encoder replaces the buffer and must give
        // the same reported bytes.
        EXPECT_EQ(Decoded(encoder, c.text, length), c.want);
    }
}

TEST(qvEncoder, Base64RoundTripsEveryLengthAndFillPosition) {
    std::mt19937 random(7);
    // Sizes 0 to 199 cover every remainder modulo 3, and so zero, one and two fill characters,
    // many times.
    for (std::size_t size = 0; size < 200; ++size) {
        std::string bytes(size, '\0');
        for (char& b : bytes) b = static_cast<char>(random() & 0xFF);
        qvEncoder encoder;
        const qvString text = encoder.Base64Encode(bytes.data(), bytes.size());
        ASSERT_EQ(text.size() % 4, 0u);
        std::size_t length = 0;
        ASSERT_EQ(Decoded(encoder, text, length), bytes);
        // "=" put anywhere changes nothing, whatever the bit reader holds at that point.
        qvString filled = text;
        // One to three "=" are inserted at a random position, which includes both ends of the
        // text.
        filled.insert(random() % (filled.size() + 1), 1 + random() % 3, u'=');
        ASSERT_EQ(Decoded(encoder, filled, length), bytes) << size;
    }
}

TEST(qvEncoder, Base64DecodeBufferBelongsToTheEncoderUntilTheNextDecode) {
    qvEncoder encoder;
    std::size_t length = 0;
    const std::uint8_t* first = encoder.Base64Decode(u"Zm9vYmFy", length);
    // A call other than Base64Decode must leave the decoded buffer untouched.
    encoder.EncodeValue(u"other calls leave it alone");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(first), length), "foobar");
    // The second decode replaces the buffer, so `first` is not read after this point.
    EXPECT_EQ(Decoded(encoder, u"YWJj", length), "abc");
}

// ---- secret key ----

TEST(qvSecretKey, TakesExactly64HexDigits) {
    struct Case {
        std::string hex;
        bool ok;
    };
    const std::string good = "747aeee809fa7036744c2f2b1b65e1a7038c8def41b910e73e799194265f9f60";
    std::string upper = good;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Upper case is accepted. A missing or an extra digit, a non-hex character or a leading space
    // is refused.
    const Case cases[] = {
        {good, true},
        {upper, true},
        {"", false},
        {good.substr(1), false},
        {good + "0", false},
        {good.substr(0, 63) + "g", false},
        {" " + good.substr(1), false},
    };
    for (const Case& c : cases) {
        qvSecretKey key;
        EXPECT_EQ(key.SetHex(WidenAscii(c.hex)), c.ok) << c.hex;
        // IsSet follows the result of SetHex, so a refused text leaves no key set.
        EXPECT_EQ(key.IsSet(), c.ok);
    }
    qvSecretKey key;
    ASSERT_TRUE(key.SetHex(WidenAscii(good)));
    // The 32 bytes are taken in the order the digit pairs are written.
    EXPECT_EQ(key.Bytes()[0], 0x74);
    EXPECT_EQ(key.Bytes()[31], 0x60);
}

TEST(qvSecretKey, RegistryValueIsReadAsText) {
    // A fresh key path for each run keeps runs from seeing each other's values.
    const qvString path = testing::UniqueTestKey();
    const qvString hex = u"747aeee809fa7036744c2f2b1b65e1a7038c8def41b910e73e799194265f9f60";
    // No key, an empty key and a value of another type all read as nullopt; only a string value is
    // returned.
    EXPECT_EQ(qvReadSecretKeyFromRegistry(qvRegRoot::CurrentUser, path), std::nullopt);
    {
        qvRegistry reg;
        ASSERT_TRUE(reg.CreateKey(qvRegRoot::CurrentUser, path));
        EXPECT_EQ(qvReadSecretKeyFromRegistry(qvRegRoot::CurrentUser, path), std::nullopt);
        const std::uint32_t number = 7;
        ASSERT_TRUE(reg.SetValue(kSecretKeyValueName, 4 /* REG_DWORD */, &number, sizeof(number)));
        EXPECT_EQ(qvReadSecretKeyFromRegistry(qvRegRoot::CurrentUser, path), std::nullopt);
        ASSERT_TRUE(reg.SetString(kSecretKeyValueName, hex));
        EXPECT_EQ(qvReadSecretKeyFromRegistry(qvRegRoot::CurrentUser, path), hex);
    }
    // Clean-up deletes the test key from its parent by its last path component.
    qvRegistry parent;
    ASSERT_TRUE(parent.CreateKey(qvRegRoot::CurrentUser, testing::kTestKeyParent));
    EXPECT_TRUE(parent.DeleteKey(path.substr(path.rfind(u'\\') + 1)));
}

// ---- encrypted setting blob ----

// Made once with an independent AES-256-GCM implementation; the Windows and the Linux build both
// read it, so each reads the other's blobs.
constexpr std::string_view kVectorKey =
    "747aeee809fa7036744c2f2b1b65e1a7038c8def41b910e73e799194265f9f60";
constexpr std::string_view kVectorBlob =
    "01270064f994f75e10fb078c461bc9a184e41c5dfb1a794889632d82af0adbbe54b520e6ca7c190252af";
// kVectorBlob is this text sealed under kVectorKey. "ä" fits in one ANSI byte, so sealing needs no
// refusal.
const qvString kVectorText = u"P\u00E4sswort 1!";

// Sets or removes QVX_SECRET_KEY for one test and puts back what was there.
class SecretKeyVariable {
public:
    explicit SecretKeyVariable(std::optional<std::string> value) {
        // When the variable was unset, m_old stays empty, so the destructor removes it again.
        if (const char* old = std::getenv(kSecretKeyVariable)) m_old = old;
        Set(value);
    }
    ~SecretKeyVariable() { Set(m_old); }
    SecretKeyVariable(const SecretKeyVariable&) = delete;
    SecretKeyVariable& operator=(const SecretKeyVariable&) = delete;

private:
    static void Set(const std::optional<std::string>& value) {
#ifdef _WIN32
        // An empty value makes _putenv_s remove the variable, which matches unsetenv on the other
        // platforms.
        _putenv_s(kSecretKeyVariable, value ? value->c_str() : "");
#else
        if (value)
            setenv(kSecretKeyVariable, value->c_str(), 1);
        else
            unsetenv(kSecretKeyVariable);
#endif
    }
    std::optional<std::string> m_old;
};

qvSecretKey VectorKey() {
    qvSecretKey key;
    // EXPECT rather than ASSERT, since gtest's ASSERT macros can only be used in functions
    // returning void.
    EXPECT_TRUE(key.SetHex(WidenAscii(kVectorKey)));
    return key;
}

void ExpectFailure(qvEncoder& encoder, std::uint32_t result, std::uint32_t subCode) {
    EXPECT_EQ(result, QVERR_GENERAL);
    EXPECT_EQ(encoder.QVGetLastError(), QVERR_GENERAL);
    EXPECT_EQ(static_cast<std::uint32_t>(encoder.QVGetLastSubError()), subCode);
    EXPECT_FALSE(encoder.QVGetLastSubErrorStr().empty());
}

TEST(qvEncoderBlob, ReadsTheFixedVector) {
    qvEncoder encoder;
    encoder.UseSecretKey(VectorKey());
    // The text starts non-empty to show that a successful decrypt replaces it.
    qvString text = u"left over";
    EXPECT_EQ(encoder.DecryptSettingBlob(FromHex(kVectorBlob), text), 0u);
    EXPECT_EQ(text, kVectorText);
}

TEST(qvEncoderBlob, RoundTripsWithTheFraming) {
    // The longest text seals to 4067 + 28 = 4095 bytes, one below kBlobSealedLimit. Each of these
    // texts has one ANSI byte per character, so the blob size is 3 + n + 28.
    const qvString texts[] = {u"", u"a", kVectorText, u"\u00FF\u0001 x", qvString(4095 - 28, u'x')};
    for (const qvString& text : texts) {
        qvEncoder encoder;
        encoder.UseSecretKey(VectorKey());
        Bytes blob;
        ASSERT_EQ(encoder.EncryptSettingBlob(text, blob), 0u) << text.size();
        ASSERT_EQ(blob.size(), 3 + text.size() + 28);
        EXPECT_EQ(blob[0], 1);
        // Bytes 1 and 2 read as a 16-bit little-endian length.
        EXPECT_EQ(blob[1] | (blob[2] << 8), static_cast<int>(text.size() + 28));
        qvString back;
        EXPECT_EQ(encoder.DecryptSettingBlob(blob, back), 0u);
        EXPECT_EQ(back, text);
        // A fresh nonce every time.
        Bytes again;
        ASSERT_EQ(encoder.EncryptSettingBlob(text, again), 0u);
        EXPECT_NE(again, blob);
    }
}

TEST(qvEncoderBlob, RefusesWhatItCannotStoreExactly) {
    qvEncoder encoder;
    encoder.UseSecretKey(VectorKey());
    // The blob starts non-empty to show that a refusal empties it. The emoji has no exact ANSI
    // form. 4068 characters seal to 4096 bytes, reaching the limit.
    Bytes blob{9};
    ExpectFailure(encoder, encoder.EncryptSettingBlob(u"caf\u00E9 \U0001F600", blob), 1113);
    EXPECT_TRUE(blob.empty());
    ExpectFailure(encoder, encoder.EncryptSettingBlob(qvString(4096 - 28, u'x'), blob), 87);
    // A later success resets the error to 0.
    EXPECT_EQ(encoder.EncryptSettingBlob(u"ok", blob), 0u);
    EXPECT_EQ(encoder.QVGetLastError(), 0u);
}

TEST(qvEncoderBlob, DamagedBlobOrWrongKeyFailsClearly) {
    const Bytes good = FromHex(kVectorBlob);
    // `good` with the byte at `at` changed by `delta`.
    auto changed = [&good](std::size_t at, int delta) {
        Bytes b = good;
        b.at(at) = static_cast<std::uint8_t>(b.at(at) + delta);
        return b;
    };
    // Every change lands in the sealed data or in the length field. A changed length makes the
    // header disagree with the bytes present.
    std::vector<Bytes> damaged = {
        changed(3, 1),
        changed(10, 1),
        changed(15, 1),
        changed(20, 1),                       // nonce, cipher text
        changed(good.size() - 1, 1),          // tag
        changed(1, 1),                        // length says one more
        changed(1, -1),                       // length says one less
        Bytes(good.begin(), good.end() - 1),  // cut short
    };
    // A first byte of 1 is not printable, so neither of these can be taken as an older plain
    // value. A length of 27 or 0 is below the 28-byte sealing overhead.
    damaged.push_back(Bytes{1, 27, 0});  // too short for a tag
    damaged.push_back(FromHex("010000"));

    for (const Bytes& blob : damaged) {
        qvEncoder encoder;
        encoder.UseSecretKey(VectorKey());
        qvString text = u"left over";
        // Every kind of damage gives the same sub-error and empties the text.
        ExpectFailure(encoder, encoder.DecryptSettingBlob(blob, text), 13);
        EXPECT_EQ(text, u"");
    }

    qvSecretKey other;
    // This is a well-formed key other than the vector's, so only the opening of the sealed data
    // can reject the blob.
    ASSERT_TRUE(other.SetHex(WidenAscii(std::string(64, '1'))));
    qvEncoder encoder;
    encoder.UseSecretKey(other);
    qvString text;
    ExpectFailure(encoder, encoder.DecryptSettingBlob(good, text), 13);
    EXPECT_EQ(text, u"");
}

TEST(qvEncoderBlob, OlderPlainValues) {
    struct Case {
        Bytes blob;
        std::optional<qvString> want;
    };
    // 131 is kLegacyTextLimit.
    const qvString longest(131, u'x');
    // Only the first character must be printable 7-bit: tab, DEL, "ä" and a leading NUL are
    // refused, while later non-ASCII is allowed. The last case has length bytes 0x00 0x10, which
    // give 0x1000 = 4096.
    const Case cases[] = {
        {{}, std::nullopt},
        {Utf16Le(u"a"), u"a"},
        {Utf16Le(qvString(u"a\0", 2)), u"a"},  // with its terminator
        {Utf16Le(u"secret"), u"secret"},
        {Utf16Le(u" lead"), u" lead"},
        {Utf16Le(u"~"), u"~"},
        {Utf16Le(u"p\u00E4ss"), u"p\u00E4ss"},
        {Utf16Le(longest), longest},
        {Utf16Le(longest + qvString(1, u'\0') + u"after"), longest},
        {Utf16Le(longest + u"x"), std::nullopt},
        {Utf16Le(qvString(u"\0abc", 4)), std::nullopt},
        {Utf16Le(u"\tabc"), std::nullopt},
        {Utf16Le(u"\u007Fabc"), std::nullopt},
        {Utf16Le(u"\u00E4bc"), std::nullopt},
        {{0x61}, std::nullopt},                       // half a character
        {{1, 0x00, 0x10, 0x41, 0x00}, std::nullopt},  // marker with a length of 4096
    };
    for (const Case& c : cases) {
        qvEncoder encoder;
        // A key is installed so that any failure comes from the blob, not from a missing key.
        encoder.UseSecretKey(VectorKey());
        qvString text = u"left over";
        const std::uint32_t result = encoder.DecryptSettingBlob(c.blob, text);
        if (c.want) {
            EXPECT_EQ(result, 0u) << c.blob.size();
            EXPECT_EQ(text, *c.want);
        } else {
            ExpectFailure(encoder, result, 13);
            EXPECT_EQ(text, u"");
        }
    }
}

TEST(qvEncoderBlob, KeyComesFromTheEnvironmentAndIsNeverMadeUp) {
    {
        // No UseSecretKey here: the key must come from the environment variable alone.
        SecretKeyVariable variable{std::string(kVectorKey)};
        qvEncoder encoder;
        qvString text;
        EXPECT_EQ(encoder.DecryptSettingBlob(FromHex(kVectorBlob), text), 0u);
        EXPECT_EQ(text, kVectorText);
    }
    {
        // With the variable removed, no key is made up, and both sealing and opening fail.
        SecretKeyVariable variable(std::nullopt);
        qvEncoder encoder;
        Bytes blob;
        ExpectFailure(encoder, encoder.EncryptSettingBlob(u"secret", blob),
                      QVERR_SECRET_KEY_MISSING);
        EXPECT_TRUE(blob.empty());
        EXPECT_NE(encoder.QVGetLastSubErrorStr().find(u"missing"), qvString::npos);
        qvString text;
        ExpectFailure(encoder, encoder.DecryptSettingBlob(FromHex(kVectorBlob), text),
                      QVERR_SECRET_KEY_MISSING);
    }
    // The bad keys have two digits too few, two too many, or a non-hex first character.
    for (const std::string& bad :
         {std::string(kVectorKey.substr(2)), std::string(kVectorKey) + "00",
          "x" + std::string(kVectorKey.substr(1))}) {
        SecretKeyVariable variable(bad);
        qvEncoder encoder;
        Bytes blob;
        ExpectFailure(encoder, encoder.EncryptSettingBlob(u"secret", blob),
                      QVERR_SECRET_KEY_MALFORMED);
        EXPECT_TRUE(blob.empty());
        EXPECT_NE(encoder.QVGetLastSubErrorStr().find(u"malformed"), qvString::npos);
        // The error text must not repeat any part of the key that was given.
        EXPECT_EQ(encoder.QVGetLastSubErrorStr().find(WidenAscii(bad.substr(4, 8))),
                  qvString::npos);
    }
}

TEST(qvEncoderBlob, DesCallsReportSizesAndCipherCodes) {
    qvEncoder encoder;
    encoder.UseSecretKey(VectorKey());
    const Bytes plain = FromAscii("data");
    // The capacity is 31 bytes, one short of 4 + 28 = 32, so the call gives 122 and reports 32 as
    // the size needed.
    Bytes sealed(plain.size() + 27);
    std::size_t length = sealed.size();
    EXPECT_EQ(encoder.DESEncrypt(plain.data(), plain.size(), sealed.data(), length), 122u);
    EXPECT_EQ(length, plain.size() + 28);
    sealed.resize(length);
    ASSERT_EQ(encoder.DESEncrypt(plain.data(), plain.size(), sealed.data(), length), 0u);
    EXPECT_EQ(encoder.QVGetLastError(), 0u);

    // Three bytes cannot hold the four opened bytes, so the call reports 4.
    Bytes opened(3);
    length = opened.size();
    EXPECT_EQ(encoder.DESDecrypt(sealed.data(), sealed.size(), opened.data(), length), 122u);
    EXPECT_EQ(length, plain.size());
    opened.resize(length);
    ASSERT_EQ(encoder.DESDecrypt(sealed.data(), sealed.size(), opened.data(), length), 0u);
    EXPECT_EQ(opened, plain);

    // This flips the top bit of the last sealed byte. The length is reset because the previous
    // call overwrote it.
    sealed.back() ^= 0x80;
    length = opened.size();
    EXPECT_EQ(encoder.DESDecrypt(sealed.data(), sealed.size(), opened.data(), length), 13u);
    EXPECT_EQ(opened, Bytes(plain.size(), 0));  // nothing of an unchecked text is left
}

}  // namespace
}  // namespace qvx

namespace qvx {
namespace {

// A text of one-byte characters (an XML element's text as the reader keeps it) decodes exactly as
// the same characters widened.
TEST(qvEncoder, DecodeValueOfBytesMatchesTheWideForm) {
    // The texts include raw UTF-8 bytes next to an escape, invalid and cut-short escapes, a
    // trailing "%", and a NUL inside the text.
    const std::string texts[] = {"",        "plain",     "a%20b%2Fc", "%C3%A9t%C3%A9", "\xC3\xA9%41",
                                 "%zz%4",   "100%",      "%%41",      "%e9%ff",        std::string("\0x", 2)};
    qvEncoder encoder;
    for (const std::string& text : texts) {
        qvString wide;
        // Going through unsigned char maps bytes 0x80 to 0xFF to U+0080 to U+00FF instead of
        // sign-extending them.
        for (char c : text) wide += static_cast<char16_t>(static_cast<unsigned char>(c));
        EXPECT_EQ(encoder.DecodeValue(std::string_view(text)), encoder.DecodeValue(qvStringView(wide))) << text;
    }
}

}  // namespace
}  // namespace qvx
