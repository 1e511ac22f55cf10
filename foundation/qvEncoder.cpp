#include "foundation/qvEncoder.h"

#include <string_view>

#include "platform/Utf8.h"

namespace qvx {
namespace {

constexpr char16_t kHex[] = u"0123456789ABCDEF";

constexpr bool IsPlain(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' ||
           c == '.';
}

constexpr bool IsReserved(unsigned char c) {
    return std::string_view("-_.!~*'();/?:@&=+$,").find(static_cast<char>(c)) != std::string_view::npos;
}

// The value of a hexadecimal digit. The digits are not validated: like the peers that read this
// encoding, a character that is not a digit gives a wrong value rather than an error.
constexpr unsigned HexValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10u;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10u;
    return (c - u'0') & 0x0Fu;
}

template <class Chars>
qvString Escape(const Chars& text, bool keepReserved) {
    qvString out;
    out.reserve(3 * text.size() + 3);
    for (auto ch : text) {
        const auto c = static_cast<unsigned char>(ch & 0xFF);
        if (IsPlain(c) || (keepReserved && IsReserved(c))) {
            out.push_back(c);
        } else {
            out.push_back(u'%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0x0F]);
        }
    }
    return out;
}

}  // namespace

qvString qvEncoder::URLEncode(qvStringView text, bool keepReserved) {
    m_strResult = Escape(text, keepReserved);
    return m_strResult;
}

qvString qvEncoder::URLDecode(qvStringView text) {
    qvString out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'%' && i + 2 < text.size()) {
            out.push_back(static_cast<char16_t>((HexValue(text[i + 1]) << 4) | HexValue(text[i + 2])));
            i += 2;
        } else {
            out.push_back(static_cast<char16_t>(text[i] & 0xFF));
        }
    }
    m_strResult = std::move(out);
    return m_strResult;
}

qvString qvEncoder::EncodeValue(qvStringView text, qvString* out) {
    m_strResult = Escape(platform::Utf16ToUtf8(text), false);
    if (out) *out = m_strResult;
    return m_strResult;
}

qvString qvEncoder::DecodeValue(qvStringView text, qvString* out) {
    const qvString bytes = URLDecode(text);
    std::string narrow(bytes.size(), '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) narrow[i] = static_cast<char>(bytes[i]);
    m_strResult = platform::Utf8ToUtf16(narrow);
    if (out) *out = m_strResult;
    return m_strResult;
}

}  // namespace qvx
