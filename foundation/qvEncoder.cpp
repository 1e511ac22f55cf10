#include "foundation/qvEncoder.h"

#include <array>
#include <bit>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

#include "foundation/qvDebugTrace.h"
#include "foundation/qvuSkinnyWide.h"
#include "platform/SecretCipher.h"
#include "platform/Utf8.h"

namespace qvx {
namespace {

// ---- percent-encoding ----

constexpr char16_t kHex[] = u"0123456789ABCDEF";

// Per byte: 1 when it stays as it is in the value encoding, 2 when it stays only with the
// reserved characters kept, 0 when it is always escaped.
constexpr std::array<std::uint8_t, 256> kUrlClass = [] {
    std::array<std::uint8_t, 256> table{};
    for (char c : std::string_view("-_.!~*'();/?:@&=+$,")) table[static_cast<unsigned char>(c)] = 2;
    for (int c = 'A'; c <= 'Z'; ++c) table[static_cast<std::size_t>(c)] = 1;
    for (int c = 'a'; c <= 'z'; ++c) table[static_cast<std::size_t>(c)] = 1;
    for (int c = '0'; c <= '9'; ++c) table[static_cast<std::size_t>(c)] = 1;
    table['/'] = 1;
    table['.'] = 1;
    return table;
}();

// The value of a hexadecimal digit. The digits are not validated: like the peers that read this
// encoding, a character that is not a digit gives a wrong value (its low four bits) rather than
// an error. Digits are their low four bits too; "A" to "F" and "a" to "f" add nine.
constexpr unsigned HexValue(char16_t c) {
    const bool letter = static_cast<unsigned>((c | 0x20) - u'a') < 6u;
    return (c & 0x0Fu) + (letter ? 9u : 0u);
}

// The same values as the plain definition, for every character.
constexpr bool HexValueIsPlainDefinition() {
    for (unsigned u = 0; u <= 0xFFFF; ++u) {
        const auto c = static_cast<char16_t>(u);
        const unsigned plain = (c >= u'0' && c <= u'9')   ? c - u'0'
                               : (c >= u'a' && c <= u'f') ? c - u'a' + 10u
                               : (c >= u'A' && c <= u'F') ? c - u'A' + 10u
                                                          : static_cast<unsigned>(c - u'0') & 0x0Fu;
        if (HexValue(c) != plain) return false;
    }
    return true;
}
static_assert(HexValueIsPlainDefinition());

// Calls `emit` with the low 8 bits of each character of `text`.
struct Low8Bytes {
    qvStringView text;
    template <class Emit>
    void operator()(Emit&& emit) const {
        for (const char16_t c : text) emit(static_cast<std::uint8_t>(c & 0xFF));
    }
};

// Calls `emit` with each byte of the UTF-8 form of `text`, the same bytes as
// platform::Utf16ToUtf8 gives (an unpaired surrogate becomes U+FFFD), without making the string.
struct Utf8Bytes {
    qvStringView text;
    template <class Emit>
    void operator()(Emit&& emit) const {
        const std::size_t n = text.size();
        for (std::size_t i = 0; i < n; ++i) {
            char32_t c = text[i];
            if (c < 0x80) {
                emit(static_cast<std::uint8_t>(c));
                continue;
            }
            if (c < 0x800) {
                emit(static_cast<std::uint8_t>(0xC0 | (c >> 6)));
                emit(static_cast<std::uint8_t>(0x80 | (c & 0x3F)));
                continue;
            }
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && text[i + 1] >= 0xDC00 &&
                text[i + 1] <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00u);
                emit(static_cast<std::uint8_t>(0xF0 | (c >> 18)));
                emit(static_cast<std::uint8_t>(0x80 | ((c >> 12) & 0x3F)));
            } else {
                if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;
                emit(static_cast<std::uint8_t>(0xE0 | (c >> 12)));
            }
            emit(static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3F)));
            emit(static_cast<std::uint8_t>(0x80 | (c & 0x3F)));
        }
    }
};

// Per mode (reserved characters escaped, kept) and byte: the characters it becomes, packed as
// up to three UTF-16 code units from the low end, and their number in the top byte.
constexpr std::array<std::array<std::uint64_t, 256>, 2> kEscaped = [] {
    std::array<std::array<std::uint64_t, 256>, 2> table{};
    for (std::size_t mode = 0; mode < 2; ++mode) {
        for (std::size_t c = 0; c < 256; ++c) {
            const bool kept = kUrlClass[c] != 0 && kUrlClass[c] <= mode + 1;
            table[mode][c] = kept ? (std::uint64_t{1} << 56) | c
                                  : (std::uint64_t{3} << 56) |
                                        (std::uint64_t{kHex[c & 0x0F]} << 32) |
                                        (std::uint64_t{kHex[c >> 4]} << 16) | u'%';
        }
    }
    return table;
}();

// Percent-encodes the bytes that `bytes` gives into `out` (replacing its content): one pass to
// size the result exactly, one to write it. Each byte stores four code units at once (so the
// text has room for three more while it is written) and moves on by as many as it made.
template <class Bytes>
void Escape(const Bytes& bytes, bool keepReserved, qvString& out) {
    const auto& table = kEscaped[keepReserved ? 1 : 0];
    std::size_t size = 0;
    bytes([&](std::uint8_t c) { size += table[c] >> 56; });
    out.resize(size + 3);
    char16_t* o = out.data();
    bytes([&](std::uint8_t c) {
        const std::uint64_t units = table[c];
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(o, &units, sizeof(units));
        } else {
            o[0] = static_cast<char16_t>(units);
            o[1] = static_cast<char16_t>(units >> 16);
            o[2] = static_cast<char16_t>(units >> 32);
        }
        o += units >> 56;
    });
    out.resize(size);
}

// Percent-decodes `text` into `out` (replacing its content), one element per byte. A "%" with
// fewer than two characters after it is copied as it stands. `text` is wide, or one byte per
// character.
template <class Text, class String>
void Unescape(Text text, String& out) {
    using Char = typename String::value_type;
    using Unit = std::make_unsigned_t<typename Text::value_type>;
    const auto at = [&text](std::size_t i) { return static_cast<char16_t>(static_cast<Unit>(text[i])); };
    const std::size_t n = text.size();
    out.resize(n);
    Char* o = out.data();
    std::size_t i = 0;
    // While two more characters follow, both results are made and one is kept (no branch to
    // mispredict on mixed text).
    for (; i + 2 < n; ++o) {
        const char16_t c = at(i);
        const bool escape = c == u'%';
        const unsigned escaped = (HexValue(at(i + 1)) << 4) | HexValue(at(i + 2));
        *o = static_cast<Char>(escape ? escaped : c & 0xFFu);
        i += escape ? 3 : 1;
    }
    for (; i < n; ++i) *o++ = static_cast<Char>(at(i) & 0xFF);
    out.resize(static_cast<std::size_t>(o - out.data()));
}

// ---- Base64 ----

// The alphabet, once for the process.
constexpr char16_t kBase64Alphabet[] =
    u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Every 12-bit value as its two alphabet characters (first one in the low half), so a group of
// three bytes is encoded with two lookups.
constexpr std::array<std::uint32_t, 4096> kBase64Pairs = [] {
    std::array<std::uint32_t, 4096> table{};
    for (std::size_t v = 0; v < 4096; ++v)
        table[v] = std::uint32_t{kBase64Alphabet[v >> 6]} |
                   (std::uint32_t{kBase64Alphabet[v & 0x3F]} << 16);
    return table;
}();

constexpr std::int8_t kBase64Invalid = -2;
constexpr std::int8_t kBase64Skip = -1;

// The decoding table: every entry invalid, then each alphabet character its position and "=" skip.
constexpr std::array<std::int8_t, 256> kBase64Decode = [] {
    std::array<std::int8_t, 256> table{};
    table.fill(kBase64Invalid);
    for (std::size_t i = 0; i < 64; ++i) table[kBase64Alphabet[i]] = static_cast<std::int8_t>(i);
    table['='] = kBase64Skip;
    return table;
}();

constexpr int Base64Value(char16_t c) { return kBase64Decode[c & 0x7F]; }

// The decoding table again for the fast loop, per position of a character in a group of four:
// its six bits already moved to their place in the group's 24 bits, or kNotData for a character
// that is not data (invalid or skip).
constexpr std::uint32_t kNotData = 0x80000000u;
constexpr std::array<std::array<std::uint32_t, 128>, 4> kBase64Placed = [] {
    std::array<std::array<std::uint32_t, 128>, 4> table{};
    for (std::size_t at = 0; at < 4; ++at)
        for (std::size_t c = 0; c < 128; ++c)
            table[at][c] = kBase64Decode[c] < 0
                               ? kNotData
                               : static_cast<std::uint32_t>(kBase64Decode[c]) << (18 - 6 * at);
    return table;
}();

// The 24 bits of four characters, with kNotData set when one of them is not data.
inline std::uint32_t Base64Group(const char16_t* p) {
    return kBase64Placed[0][p[0] & 0x7F] | kBase64Placed[1][p[1] & 0x7F] |
           kBase64Placed[2][p[2] & 0x7F] | kBase64Placed[3][p[3] & 0x7F];
}

// Stores `v` as 8 bytes, most significant first.
inline void StoreBigEndian64(std::uint8_t* to, std::uint64_t v) {
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
    std::memcpy(to, &v, sizeof(v));
}

// ---- setting blob ----

constexpr std::uint8_t kBlobMarker = 1;

// Wipes a byte buffer when it goes (plain text of a secret).
struct WipedBytes {
    std::vector<std::uint8_t> bytes;
    explicit WipedBytes(std::size_t size) : bytes(size) {}
    WipedBytes(const WipedBytes&) = delete;
    WipedBytes& operator=(const WipedBytes&) = delete;
    ~WipedBytes() { platform::SecureZero(bytes.data(), bytes.size()); }
};

}  // namespace

qvEncoder::~qvEncoder() = default;

// ---- value encoding ----

qvString qvEncoder::URLEncode(qvStringView text, bool keepReserved) {
    qvString result;
    Escape(Low8Bytes{text}, keepReserved, result);
    return result;
}

qvString qvEncoder::URLDecode(qvStringView text) {
    qvString result;
    Unescape(text, result);
    return result;
}

qvString qvEncoder::EncodeValue(qvStringView text, qvString* out) {
    qvString result;
    Escape(Utf8Bytes{text}, false, result);
    if (out) *out = result;
    return result;
}

qvString qvEncoder::DecodeValue(qvStringView text, qvString* out) {
    std::vector<char, qvNoFillAllocator<char>> bytes;
    Unescape(text, bytes);
    qvString result = platform::Utf8ToUtf16(std::string_view(bytes.data(), bytes.size()));
    if (out) *out = result;
    return result;
}

qvString qvEncoder::DecodeValue(std::string_view text) {
    std::vector<char, qvNoFillAllocator<char>> bytes;
    Unescape(text, bytes);
    return platform::Utf8ToUtf16(std::string_view(bytes.data(), bytes.size()));
}

// ---- Base64 ----

qvString qvEncoder::Base64Encode(const void* bytes, std::size_t length, qvString* out) {
    const auto* in = static_cast<const std::uint8_t*>(bytes);
    if (!in) length = 0;
    qvString result((length + 2) / 3 * 4, u'\0');
    char16_t* o = result.data();
    const std::uint8_t* const end = in + length - length % 3;
    for (; in != end; in += 3, o += 4) {
        const std::uint32_t v = (std::uint32_t{in[0]} << 16) | (std::uint32_t{in[1]} << 8) | in[2];
        if constexpr (std::endian::native == std::endian::little) {
            const std::uint64_t units =
                kBase64Pairs[v >> 12] | (std::uint64_t{kBase64Pairs[v & 0xFFF]} << 32);
            std::memcpy(o, &units, sizeof(units));
        } else {
            o[0] = kBase64Alphabet[v >> 18];
            o[1] = kBase64Alphabet[(v >> 12) & 0x3F];
            o[2] = kBase64Alphabet[(v >> 6) & 0x3F];
            o[3] = kBase64Alphabet[v & 0x3F];
        }
    }
    // The last group is filled up with zero bits, the output with "=".
    if (length % 3 == 1) {
        o[0] = kBase64Alphabet[in[0] >> 2];
        o[1] = kBase64Alphabet[(in[0] & 0x03) << 4];
        o[2] = o[3] = u'=';
    } else if (length % 3 == 2) {
        o[0] = kBase64Alphabet[in[0] >> 2];
        o[1] = kBase64Alphabet[((in[0] & 0x03) << 4) | (in[1] >> 4)];
        o[2] = kBase64Alphabet[(in[1] & 0x0F) << 2];
        o[3] = u'=';
    }
    if (out) *out = result;
    return result;
}

const std::uint8_t* qvEncoder::Base64Decode(qvStringView text, std::size_t& length) {
    length = 0;
    // Every four characters give at most three bytes; the fast loop below stores 8 bytes where it
    // means 6, so the buffer has room to spare.
    m_decoded.clear();
    m_decoded.resize(text.size() / 4 * 3 + 8);
    std::uint8_t* const begin = m_decoded.data();
    std::uint8_t* o = begin;
    // The bit reader: `bits` (0 to 7) bits not yet written, held in the low end of `held`.
    std::uint64_t held = 0;
    unsigned bits = 0;

    // One character at a time; false at an invalid character.
    auto step = [&](char16_t c) {
        const int v = Base64Value(c);
        if (v == kBase64Invalid) return false;
        if (v == kBase64Skip) return true;
        held = (held << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            *o++ = static_cast<std::uint8_t>(held >> bits);
            held &= (1u << bits) - 1;
        }
        return true;
    };
    auto finish = [&](bool complete) {
        const auto produced = static_cast<std::size_t>(o - begin);
        m_decoded.resize(produced);
        length = complete ? produced : 0;
        return m_decoded.data();
    };

    const char16_t* p = text.data();
    const char16_t* const end = p + text.size();
    // Eight characters of the alphabet in a row give 48 bits at once, stored as one big-endian
    // 64-bit word of which the last two bytes are overwritten next.
    while (end - p >= 8) {
        const std::uint32_t first = Base64Group(p);
        const std::uint32_t second = Base64Group(p + 4);
        if (((first | second) & kNotData) == 0) {
            const std::uint64_t word = (std::uint64_t{first} << 24) | second;
            // The bits held come first: 48 + bits bits in all, of which the first 48 are written
            // and the last `bits` stay held.
            const std::uint64_t all = (held << 48) | word;
            StoreBigEndian64(o, (all >> bits) << 16);
            o += 6;
            held = word & ((std::uint64_t{1} << bits) - 1);
        } else {
            for (int k = 0; k < 8; ++k)
                if (!step(p[k])) return finish(false);
        }
        p += 8;
    }
    for (; p != end; ++p)
        if (!step(*p)) return finish(false);
    return finish(true);
}

// ---- secret cipher ----

std::uint32_t qvEncoder::Fail(std::uint32_t subCode, qvStringView subText) {
    QVSetError(QVERR_GENERAL, static_cast<std::int32_t>(subCode), subText);
    return subCode;
}

std::uint32_t qvEncoder::GetSecretKey(qvSecretKey& key) {
    if (m_secretKey.IsSet()) {
        key = m_secretKey;
        return 0;
    }
    qvString problem;
    const std::uint32_t code = qvLoadSecretKey(key, &problem);
    return code == 0 ? 0 : Fail(code, problem);
}

std::uint32_t qvEncoder::Seal(bool open, const std::uint8_t* data, std::size_t length,
                              std::uint8_t* out, std::size_t& inOutLength) {
    return qvGuarded(
        [&]() -> std::uint32_t {
            QVSetError(0, 0);
            const std::size_t capacity = out ? inOutLength : 0;
            inOutLength = 0;
            if (!data && length != 0) return Fail(87);  // ERROR_INVALID_PARAMETER
            qvSecretKey key;
            if (const std::uint32_t code = GetSecretKey(key)) return code;
            const std::span<const std::uint8_t> in(data, length);
            const std::span<std::uint8_t> to(out, capacity);
            const std::uint32_t code = open
                                           ? platform::SecretOpen(key.Bytes(), in, to, inOutLength)
                                           : platform::SecretSeal(key.Bytes(), in, to, inOutLength);
            switch (code) {
                case platform::kSecretOk:
                    return 0;
                case platform::kSecretBadData:
                    return Fail(code,
                                u"The encrypted value cannot be read: it is damaged or was "
                                u"encrypted with another secret key");
                case platform::kSecretInternalError:
                    return Fail(code, u"The secret cipher failed");
                default:
                    return Fail(code);
            }
        },
        [&]() -> std::uint32_t {
            return Fail(platform::kSecretInternalError, u"The secret cipher failed");
        });
}

std::uint32_t qvEncoder::DESEncrypt(const std::uint8_t* data, std::size_t length, std::uint8_t* out,
                                    std::size_t& inOutLength) {
    return Seal(false, data, length, out, inOutLength);
}

std::uint32_t qvEncoder::DESDecrypt(const std::uint8_t* data, std::size_t length, std::uint8_t* out,
                                    std::size_t& inOutLength) {
    return Seal(true, data, length, out, inOutLength);
}

std::uint32_t qvEncoder::EncryptSettingBlob(qvStringView text, std::vector<std::uint8_t>& blob) {
    return qvGuarded(
        [&]() -> std::uint32_t {
            QVSetError(0, 0);
            blob.clear();
            std::string ansi = WideToAnsi(text);
            WipedBytes plain(ansi.size());
            std::copy(ansi.begin(), ansi.end(), plain.bytes.begin());
            qvString back = AnsiToWide(ansi);
            const bool exact = back == text;
            platform::SecureZero(ansi.data(), ansi.size());
            platform::SecureZero(back.data(), back.size() * sizeof(char16_t));
            if (!exact) {
                Fail(1113, u"The text holds characters that the ANSI code page cannot store");
                return QVGetLastError();
            }
            const std::size_t sealedSize = plain.bytes.size() + platform::kSecretOverhead;
            if (sealedSize >= kBlobSealedLimit) {
                Fail(87, u"The text is too long to be stored encrypted");
                return QVGetLastError();
            }
            std::vector<std::uint8_t> out(kBlobHeaderSize + sealedSize);
            std::size_t written = sealedSize;
            if (DESEncrypt(plain.bytes.data(), plain.bytes.size(), out.data() + kBlobHeaderSize,
                           written))
                return QVGetLastError();
            out[0] = kBlobMarker;
            out[1] = static_cast<std::uint8_t>(written & 0xFF);
            out[2] = static_cast<std::uint8_t>(written >> 8);
            blob = std::move(out);
            return 0u;
        },
        [&] { return QVGetLastError(); });
}

std::uint32_t qvEncoder::DecryptSettingBlob(std::span<const std::uint8_t> blob, qvString& text) {
    return qvGuarded(
        [&]() -> std::uint32_t {
            QVSetError(0, 0);
            text.clear();
            const std::size_t sealedSize = blob.size() >= kBlobHeaderSize
                                               ? std::size_t{blob[1]} | (std::size_t{blob[2]} << 8)
                                               : 0;
            if (blob.size() >= kBlobHeaderSize && blob[0] == kBlobMarker &&
                sealedSize < kBlobSealedLimit) {
                if (blob.size() - kBlobHeaderSize < sealedSize) {
                    Fail(platform::kSecretBadData, u"The encrypted value is cut short");
                    return QVGetLastError();
                }
                WipedBytes plain(sealedSize);
                std::size_t written = plain.bytes.size();
                if (DESDecrypt(blob.data() + kBlobHeaderSize, sealedSize, plain.bytes.data(),
                               written))
                    return QVGetLastError();
                text = AnsiToWide(
                    std::string_view(reinterpret_cast<const char*>(plain.bytes.data()), written));
                return 0u;
            }
            // An older plain value: UTF-16LE up to the end or the first NUL.
            std::size_t count = 0;
            while (count < blob.size() / 2 && (blob[2 * count] | blob[2 * count + 1]) != 0) ++count;
            const std::uint8_t first = blob.empty() ? 0 : blob[0];
            if (count == 0 || count > kLegacyTextLimit || first < 0x20 || first > 0x7E) {
                Fail(platform::kSecretBadData,
                     u"The stored value is neither an encrypted value nor a plain text");
                return QVGetLastError();
            }
            text.resize(count);
            for (std::size_t i = 0; i < count; ++i)
                text[i] = static_cast<char16_t>(blob[2 * i] | (blob[2 * i + 1] << 8));
            return 0u;
        },
        [&] { return QVGetLastError(); });
}

}  // namespace qvx
