#include "automation/qvxSessionList.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "foundation/qvEncoder.h"
#include "foundation/qvTokens.h"
#include "foundation/qvuSkinnyWide.h"

namespace qvx {
namespace {

constexpr char16_t kOpening[] = u"<?xml version=\"1.0\" encoding=\"iso-8859-1\" ?>\r\n<SessionList>\r\n";
constexpr char16_t kClosing[] = u"</SessionList>\r\n";

// Base64 of `text` (without CR and LF) read as ANSI text.
qvString DecodeLayer(qvStringView text) {
    qvString clean;
    clean.reserve(text.size());
    for (char16_t c : text)
        if (c != u'\r' && c != u'\n') clean.push_back(c);
    qvEncoder encoder;
    std::size_t length = 0;
    const std::uint8_t* bytes = encoder.Base64Decode(clean, length);
    if (bytes == nullptr || length == 0) return {};
    return AnsiToWide(std::string_view(reinterpret_cast<const char*>(bytes), length));
}

// Whether XML 1.0 allows `c` in a document: TAB, LF, CR, and everything from U+0020 on except
// U+FFFE and U+FFFF (the values here come from ANSI text, so no surrogates occur).
bool IsXmlChar(char16_t c) { return c >= 0x20 ? c < 0xFFFE : (c == u'\t' || c == u'\n' || c == u'\r'); }

// The value as element text: markup characters as entities; characters XML 1.0 forbids (control
// characters a client chose, such as U+0001 or ESC) become "?", so the document stays well-formed.
void AppendEscaped(qvString& out, qvStringView value) {
    for (char16_t c : value) {
        switch (c) {
            case u'&': out += u"&amp;"; break;
            case u'<': out += u"&lt;"; break;
            case u'>': out += u"&gt;"; break;
            default: out.push_back(IsXmlChar(c) ? c : u'?');
        }
    }
}

bool InRange(char16_t c, char16_t low, char16_t high) { return c >= low && c <= high; }

bool IsNameStart(char16_t c) {
    return InRange(c, u'A', u'Z') || InRange(c, u'a', u'z') || c == u'_' || c == u':' ||
           InRange(c, 0xC0, 0xD6) || InRange(c, 0xD8, 0xF6) || InRange(c, 0xF8, 0x2FF) ||
           InRange(c, 0x370, 0x37D) || InRange(c, 0x37F, 0x1FFF) || InRange(c, 0x200C, 0x200D) ||
           InRange(c, 0x2070, 0x218F) || InRange(c, 0x2C00, 0x2FEF) || InRange(c, 0x3001, 0xD7FF) ||
           InRange(c, 0xF900, 0xFDCF) || InRange(c, 0xFDF0, 0xFFFD);
}

bool IsNameChar(char16_t c) {
    return IsNameStart(c) || InRange(c, u'0', u'9') || c == u'-' || c == u'.' || c == 0xB7 ||
           InRange(c, 0x300, 0x36F) || InRange(c, 0x203F, 0x2040);
}

}  // namespace

bool qvxIsXmlName(qvStringView name) {
    if (name.empty() || !IsNameStart(name[0])) return false;
    for (char16_t c : name.substr(1))
        if (!IsNameChar(c)) return false;
    return true;
}

qvString qvxBuildSessionList(qvStringView stats) {
    qvString document(kOpening);
    const qvString records = DecodeLayer(stats);
    qvTokens recordTokens;
    const int recordCount = recordTokens.Split(qvStringView(records), u"|");
    for (int r = 0; r < recordCount; ++r) {
        const qvStringView record = recordTokens.GetToken(r);
        if (record.empty()) continue;
        document += u"<session>";
        const qvString fields = DecodeLayer(record);
        qvTokens fieldTokens;
        const int fieldCount = fieldTokens.Split(qvStringView(fields), u"\t");
        for (int k = 1; k < fieldCount; k += 2) {  // field 0 is the record's version
            const qvStringView name = fieldTokens.GetToken(k);
            if (!qvxIsXmlName(name)) continue;
            const qvStringView value = fieldTokens.GetToken(k + 1);  // empty past the end
            document += u'<';
            document += name;
            document += u'>';
            AppendEscaped(document, value);
            document += u"</";
            document += name;
            document += u">\r\n";
        }
        document += u"</session>\r\n";
    }
    document += kClosing;
    return document;
}

}  // namespace qvx
