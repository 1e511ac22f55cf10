/*
 * Converts SIDs and GUIDs between the binary layout found in directory entries and their text
 * forms. Each parser returns none rather than a partial result: fxSidText and fxSidRid first
 * require IsSid to accept the whole byte string, and fxSidBytes rejects any part that Decimal does
 * not accept within its field's range. Sub-authorities and the first three GUID fields are
 * little-endian, but the SID authority is six big-endian bytes, so each direction has its own
 * byte-order code.
 */
#include "userauth/fxLdapIds.h"

#include <vector>

#include "foundation/qvFormat.h"

namespace qvx {
namespace {

// Reads from the highest byte down, so bytes 0x51 0x04 0x00 0x00 give 0x451 = 1105. The caller
// must ensure at + 4 does not exceed the size.
std::uint32_t LittleEndian32(std::string_view bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

// Returns -1 for any non-hex character, which callers test for.
int HexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// A decimal number of at most `max`; none for anything else.
std::optional<std::uint64_t> Decimal(qvStringView text, std::uint64_t max) {
    // Twenty digits is the length of the largest 64-bit value, so longer text cannot fit any
    // range.
    if (text.empty() || text.size() > 20) return std::nullopt;
    std::uint64_t value = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9') return std::nullopt;
        const std::uint64_t digit = static_cast<std::uint64_t>(c - u'0');
        // Checks before multiplying, so the sum never wraps. For example, with max 255 and text
        // "256": after "25", (255 - 6) / 10 = 24 < 25, so the result is none. With "255": 25 is
        // not greater than (255 - 5) / 10 = 25, so 255 is accepted.
        if (value > (max - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// A whole SID: 8 bytes of header and 4 per sub-authority, at most 15 of them.
bool IsSid(std::string_view bytes) {
    // Needs the 8-byte header before the count byte can be trusted. The exact size then rules out
    // both truncated and trailing bytes.
    if (bytes.size() < 8) return false;
    const auto count = static_cast<unsigned char>(bytes[1]);
    return bytes[0] == 1 && count <= 15 && bytes.size() == 8 + 4u * count;
}

}  // namespace

std::optional<qvString> fxSidText(std::string_view bytes) {
    if (!IsSid(bytes)) return std::nullopt;
    std::uint64_t authority = 0;
    // The six authority bytes are big-endian, unlike the sub-authorities read below.
    for (std::size_t i = 2; i < 8; ++i) authority = (authority << 8) | static_cast<unsigned char>(bytes[i]);
    qvString text = qvFormat(u"S-%u-%I64u", static_cast<unsigned>(static_cast<unsigned char>(bytes[0])),
                             authority);
    const auto count = static_cast<unsigned char>(bytes[1]);
    for (std::size_t i = 0; i < count; ++i) text += qvFormat(u"-%u", LittleEndian32(bytes, 8 + 4 * i));
    return text;
}

std::optional<std::string> fxSidBytes(qvStringView text) {
    // Four characters is the shortest text that can hold "S-" and two parts. The prefix may be
    // upper or lower case.
    if (text.size() < 4 || (text[0] != u'S' && text[0] != u's') || text[1] != u'-') return std::nullopt;
    std::vector<qvStringView> parts;
    std::size_t start = 2;
    // Splits everything after "S-" at each dash. An empty part, as in "S-1--5", is kept and later
    // fails Decimal.
    while (true) {
        const std::size_t dash = text.find(u'-', start);
        parts.push_back(text.substr(start, dash == qvStringView::npos ? qvStringView::npos : dash - start));
        if (dash == qvStringView::npos) break;
        start = dash + 1;
    }
    // Revision and authority come first, and at most 15 sub-authorities may follow, the same limit
    // IsSid checks.
    if (parts.size() < 2 || parts.size() - 2 > 15) return std::nullopt;
    const auto revision = Decimal(parts[0], 255);
    const auto authority = Decimal(parts[1], 0xFFFFFFFFFFFFull);
    // Only revision 1 is accepted, matching IsSid, so every text accepted here converts back with
    // fxSidText.
    if (!revision || *revision != 1 || !authority) return std::nullopt;
    std::string bytes;
    bytes.push_back(static_cast<char>(*revision));
    bytes.push_back(static_cast<char>(parts.size() - 2));
    // Shifts 40 down to 0 write the 48-bit authority as six big-endian bytes.
    for (int shift = 40; shift >= 0; shift -= 8) bytes.push_back(static_cast<char>((*authority >> shift) & 0xFF));
    for (std::size_t i = 2; i < parts.size(); ++i) {
        const auto sub = Decimal(parts[i], 0xFFFFFFFFull);
        if (!sub) return std::nullopt;
        // Each sub-authority is written low byte first.
        for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<char>((*sub >> shift) & 0xFF));
    }
    return bytes;
}

std::optional<std::uint32_t> fxSidRid(std::string_view bytes) {
    // A SID with no sub-authorities has no relative id.
    if (!IsSid(bytes) || bytes[1] == 0) return std::nullopt;
    return LittleEndian32(bytes, bytes.size() - 4);
}

qvString fxGuidText(std::string_view bytes) {
    // Any length other than 16 gives empty text rather than none.
    if (bytes.size() != 16) return {};
    auto b = [&](std::size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(bytes[i])); };
    return qvFormat(u"{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", b(3), b(2),
                    b(1), b(0), b(5), b(4), b(7), b(6), b(8), b(9), b(10), b(11), b(12), b(13), b(14),
                    b(15));
}

std::optional<std::string> fxGuidBytes(qvStringView text) {
    qvString hex;
    for (char16_t c : text)
        if (c != u'{' && c != u'}' && c != u'-') hex.push_back(c);
    if (hex.size() != 32) return std::nullopt;
    // The pairs in the GUID's binary order: the first three fields are little-endian.
    static constexpr int kOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    std::string bytes;
    // Pair 3 of the text becomes byte 0, and so on. This is the reverse of fxGuidText, so text
    // from it converts back to the same bytes.
    for (int pair : kOrder) {
        const int high = HexDigit(hex[2 * static_cast<std::size_t>(pair)]);
        const int low = HexDigit(hex[2 * static_cast<std::size_t>(pair) + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes.push_back(static_cast<char>(high * 16 + low));
    }
    return bytes;
}

}  // namespace qvx
