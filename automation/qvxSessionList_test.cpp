// The session list document, byte for byte, from statistics texts built the way the service
// sends them.
#include "automation/qvxSessionList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/qvEncoder.h"
#include "foundation/qvXMLParser.h"
#include "foundation/qvuSkinnyWide.h"

namespace qvx {
namespace {

qvString Base64(const qvString& text) {
    const std::string bytes = WideToAnsi(text);
    qvEncoder encoder;
    return encoder.Base64Encode(bytes.data(), bytes.size());
}

// The GSSTAT field: base64 of the records, each base64 of its tab-separated fields and "|".
qvString Stats(const std::vector<qvString>& records) {
    // Each record is encoded on its own and followed by '|', so an empty record still leaves a
    // bare '|' in the list; the whole list is then encoded a second time.
    qvString list;
    for (const auto& record : records) list += Base64(record) + u"|";
    return Base64(list);
}

// Every expected document is this head, then the case's body, then kTail; the head declares
// iso-8859-1 and each line ends in CRLF.
constexpr char16_t kHead[] = u"<?xml version=\"1.0\" encoding=\"iso-8859-1\" ?>\r\n<SessionList>\r\n";
constexpr char16_t kTail[] = u"</SessionList>\r\n";

struct Case {
    const char* what;
    std::vector<qvString> records;
    qvString body;  // between the opening and the closing
};

// A record's first field is a version and the rest alternate name and value: "1<tab>A<tab>1<tab>B"
// gives A=1 and then B with no value, hence <B></B>, and an empty record produces no session
// element at all.
TEST(SessionList, Documents) {
    const Case cases[] = {
        {"no sessions", {}, u""},
        {"one session",
         {u"1\tUserName\talice\tClientIP\t10.0.0.7\t"},
         u"<session><UserName>alice</UserName>\r\n<ClientIP>10.0.0.7</ClientIP>\r\n</session>\r\n"},
        {"two sessions, an empty record between",
         {u"1\tA\t1\t", u"", u"1\tB\t2\t"},
         u"<session><A>1</A>\r\n</session>\r\n<session><B>2</B>\r\n</session>\r\n"},
        {"odd field count ends with an empty element",
         {u"1\tA\t1\tB"},
         u"<session><A>1</A>\r\n<B></B>\r\n</session>\r\n"},
        {"values are escaped",
         {u"1\tUserName\t<a>&</UserName><x>\tPath\t/in & out/\t"},
         u"<session><UserName>&lt;a&gt;&amp;&lt;/UserName&gt;&lt;x&gt;</UserName>\r\n"
         u"<Path>/in &amp; out/</Path>\r\n</session>\r\n"},
        {"a pair whose name is not an XML name is left out",
         {u"1\tx><evil\t1\t9lives\t2\t\t3\tOk\t4\t"},
         u"<session><Ok>4</Ok>\r\n</session>\r\n"},
        {"Latin-1 text from the ANSI code page",
         {u"1\tUserName\tJos\u00e9\t"},
         u"<session><UserName>Jos\u00e9</UserName>\r\n</session>\r\n"},
        {"version only", {u"1\t"}, u"<session></session>\r\n"},
        {"characters XML forbids become '?'",
         {u"1\tUserName\ta\u0001b\u001b[31mc\u007f\tNote\tline\r\nnext\ttab\t"},
         u"<session><UserName>a?b?[31mc\u007f</UserName>\r\n<Note>line\r\nnext</Note>\r\n"
         u"<tab></tab>\r\n</session>\r\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qvxBuildSessionList(Stats(c.records)), kHead + c.body + kTail) << c.what;
    }
}

// Whatever control characters clients chose, the document is well-formed XML.
TEST(SessionList, ControlCharactersKeepTheDocumentWellFormed) {
    // Every control character from 1 to 0x1F goes into one value, except tab, which would split
    // the field.
    qvString hostile = u"1\tUserName\t";
    for (char16_t c = 1; c < 0x20; ++c)
        if (c != u'\t') hostile.push_back(c);
    hostile += u"\tPath\t\u001b]0;title\u0007\t";
    const qvString document = qvxBuildSessionList(Stats({hostile}));
    qvXMLParser parser;
    // On failure the document is printed in ANSI so the character that broke it can be seen.
    EXPECT_EQ(parser.Parse(document), 0u) << WideToAnsi(document);
}

// With no records at all the builder still produces the head and tail.
TEST(SessionList, EmptyFieldGivesTheEmptyList) {
    EXPECT_EQ(qvxBuildSessionList(u""), qvString(kHead) + kTail);
}

// Cuts the encoded field into 16-character lines ended by CRLF; the builder must skip those breaks
// and decode the same bytes.
TEST(SessionList, LineBrokenBase64DecodesAsUnbroken) {
    const qvString stats = Stats({u"1\tUserName\talice\tPath\t/a/rather/long/path/for/several/lines\t"});
    qvString broken;
    for (std::size_t i = 0; i < stats.size(); i += 16) broken += stats.substr(i, 16) + u"\r\n";
    EXPECT_EQ(qvxBuildSessionList(broken), qvxBuildSessionList(stats));
    // Makes sure the record really decoded, so the equality above does not compare two equally
    // empty results.
    EXPECT_NE(qvxBuildSessionList(stats).find(u"<Path>/a/rather/long/path"), qvString::npos);
}

// Accepted names start with a letter, an underscore or a non-ASCII letter and may go on with
// digits, hyphens, dots and colons; the empty name, a leading digit or hyphen, spaces, markup
// characters and quotes are refused.
TEST(SessionList, XmlNames) {
    for (qvStringView name : {u"A", u"_a", u"a-b.c", u"ns:x", u"\u00e9t\u00e9", u"x1"})
        EXPECT_TRUE(qvxIsXmlName(name)) << std::string(name.begin(), name.end());
    for (qvStringView name : {u"", u"1a", u"-a", u"a b", u"a<b", u"a&", u"a>", u"a/b", u"a\"b"})
        EXPECT_FALSE(qvxIsXmlName(name));
}

}  // namespace
}  // namespace qvx
