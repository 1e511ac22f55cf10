/*
 * Tests the splitter, the multi-separator search it uses and several string helpers. Expected
 * tokens are copied into owned strings so they can be compared by value. The find test checks the
 * fast search against `find_first_of` over random texts. The remaining tests check XML element
 * building, trimming, character removal, UTF-8 and ANSI conversion, and error texts.
 */
#include "foundation/qvTokens.h"
#include "foundation/qvuFind.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <vector>

#include "foundation/qvuSkinnyWide.h"
#include "foundation/qvuStrings.h"
#include "foundation/qvuWinErrorMsg.h"
#include "platform/SystemError.h"

namespace qvx {
namespace {

// Collects tokens 0 to count - 1, so a trailing empty token that is not counted does not appear
// here.
std::vector<qvString> Tokens(const qvTokens& t) {
    std::vector<qvString> out;
    for (int i = 0; i < t.GetCount(); ++i) out.emplace_back(t.GetToken(i));
    return out;
}

// One trailing empty token is dropped, but only one: "a\t\t" splits into "a", "", "", and the last
// is not counted. An empty separator set finds nothing, so the whole text becomes one token.
TEST(qvTokens, Split) {
    struct Case {
        const char16_t* text;
        const char16_t* separators;
        std::vector<qvString> want;
    };
    const Case cases[] = {
        {u"a\t\tb", u"\t", {u"a", u"", u"b"}},
        {u"a\t", u"\t", {u"a"}},
        {u"a\t\t", u"\t", {u"a", u""}},
        {u"", u"\t", {}},
        {u"\ta", u"\t", {u"", u"a"}},
        {u"Set-Cookie: id=1; expires=Wed, 01 Jan 2025 10:00:00", u":",
         {u"Set-Cookie", u" id=1; expires=Wed, 01 Jan 2025 10", u"00", u"00"}},
        {u"Location: http://host:21", u":", {u"Location", u" http", u"//host", u"21"}},
        {u"1|2;3", u"|;", {u"1", u"2", u"3"}},
        {u"no separators", u"", {u"no separators"}},
    };
    // One object serves every case, and each case's separators replace the stored set.
    qvTokens t;
    for (const auto& c : cases) {
        EXPECT_EQ(t.Split(c.text, c.separators), static_cast<int>(c.want.size())) << WideToUTF8(c.text);
        EXPECT_EQ(Tokens(t), c.want);
    }
}

TEST(qvTokens, OutOfRangeAndNullGiveEmpty) {
    qvTokens t(u"|");
    // The cast picks the pointer overload, whose null branch clears the tokens and returns 0.
    EXPECT_EQ(t.Split(static_cast<const char16_t*>(nullptr)), 0);
    // An empty text makes one empty token, which is the trailing one and is not counted.
    EXPECT_EQ(t.Split(u""), 0);
    EXPECT_EQ(t.GetToken(0), u"");
    EXPECT_EQ(t.Split(u"x|y"), 2);  // the stored separators are kept
    EXPECT_EQ(t.GetToken(-1), u"");
    EXPECT_EQ(t.GetToken(2), u"");
}

TEST(qvTokens, StopsAtTheTokenLimit) {
    // Every unit is a separator, so each step pushes an empty token until the list holds
    // kMaxTokens. The last of these is empty and not counted, giving kMaxTokens - 1.
    const qvString text((qvTokens::kMaxTokens + 10) * 2, u'|');  // "||||..." = empty tokens
    qvTokens t(u"|");
    EXPECT_EQ(static_cast<std::size_t>(t.Split(text)), qvTokens::kMaxTokens - 1)
        << "the limit bounds the split; the last (empty) token is not counted";
    EXPECT_EQ(t.GetToken(static_cast<int>(qvTokens::kMaxTokens)), u"");
}

// The vectorised search answers what a character-by-character search answers, for every length,
// start and set size, with look-alike characters (a separator's byte in the other half of a unit).
TEST(qvFindAnyOf, AgreesWithAPlainSearch) {
    // The non-ASCII units share a byte with a separator: 0x0909 has TAB in both halves, and 0x7C00
    // has '|' in its high byte.
    const char16_t alphabet[] = {u'a', u'\t', u'|', u':', 0x0909, 0x0900, 0x7C00, 0xFFFF, 0x0000};
    // The set with NUL is built with an explicit length, because the literal alone would stop at
    // the NUL.
    const qvString sets[] = {u"", u"\t", u"|", u"|:", u"\t|:", qvString(u"\t|:\0", 4), u"\t|:;,"};
    std::uint32_t seed = 12345;
    // A fixed-seed linear congruential generator keeps each failure repeatable. Only the upper
    // bits of each step are used.
    auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    for (std::size_t length = 0; length <= 40; ++length) {
        for (int round = 0; round < 30; ++round) {
            qvString text;
            for (std::size_t i = 0; i < length; ++i)
                text += alphabet[next() % (round % 3 == 0 ? 2 : std::size(alphabet))];
            for (const qvString& set : sets) {
                // Start positions run one past the end, where both searches must answer npos.
                for (std::size_t from = 0; from <= length + 1; ++from) {
                    const std::size_t want =
                        set.empty() ? qvStringView::npos : qvStringView(text).find_first_of(set, from);
                    ASSERT_EQ(qvFindAnyOf(text, set, from), want)
                        << "length " << length << " from " << from << " set size " << set.size();
                }
            }
        }
    }
}

TEST(qvTokens, TakesTheTextOverAndSplitsLongTexts) {
    qvString text;
    // Token i holds i % 23 x's, so token lengths cycle through 0 to 22. Each token ends in a TAB,
    // whose trailing empty token is not counted.
    for (int i = 0; i < 3000; ++i) text += qvString(static_cast<std::size_t>(i % 23), u'x') + u"\t";
    qvTokens copied(u"\t");
    qvTokens taken(u"\t");
    ASSERT_EQ(copied.Split(qvStringView(text)), 3000);
    // The copy is moved in, so `text` stays for comparison. A fresh object has an empty buffer,
    // which is why `moved` comes back empty.
    qvString moved = text;
    ASSERT_EQ(taken.Split(std::move(moved)), 3000);
    EXPECT_TRUE(moved.empty());
    EXPECT_EQ(taken.GetText(), text);
    for (int i = 0; i < 3000; ++i) {
        ASSERT_EQ(copied.GetToken(i), qvString(static_cast<std::size_t>(i % 23), u'x')) << i;
        ASSERT_EQ(taken.GetToken(i), copied.GetToken(i)) << i;
    }
    // A short text stays within the string object itself: the tokens follow it.
    ASSERT_EQ(taken.Split(qvString(u"a\tb")), 2);
    EXPECT_EQ(taken.GetToken(0), u"a");
    EXPECT_EQ(taken.GetToken(1), u"b");
}

TEST(qvuStrings, XmlElementsTrimAndRemove) {
    qvString out;
    // An empty value gives a self-closing element, and a space in a value becomes "%20".
    EXPECT_EQ(MakeXMLElement(out, u"Port", u""), u"<Port/>");
    EXPECT_EQ(MakeXMLElement(out, u"Name", u"a b"), u"<Name>a%20b</Name>");
    EXPECT_EQ(MakeXMLElementUInt(out, u"Id", 4294967295u), u"<Id>4294967295</Id>");

    struct Case {
        qvString in, trimmed;
    };
    // Only spaces are trimmed: a leading TAB stays.
    const Case cases[] = {{u"  a b  ", u"a b"}, {u"\tab ", u"\tab"}, {u"   ", u""}, {u"", u""}};
    for (auto c : cases) EXPECT_EQ(Trim(c.in), c.trimmed);

    qvString lines = u"a\r\nb\r\n";
    EXPECT_EQ(RemoveChar(lines, u'\r'), u"a\nb\n");
}

TEST(qvuSkinnyWide, Conversions) {
    // The last character lies outside the basic plane, so it is a surrogate pair in UTF-16 and
    // four bytes in UTF-8.
    EXPECT_EQ(WideToUTF8(u"a\u00e9\u20ac\U0001F600"), "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80");
    EXPECT_EQ(UTF8ToWide("a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"), u"a\u00e9\u20ac\U0001F600");
    EXPECT_EQ(WideToUTF8(static_cast<const char16_t*>(nullptr)), "");
    EXPECT_EQ(UTF8ToWide(static_cast<const char*>(nullptr)), u"");

    // Invalid UTF-8: each bad sequence is one U+FFFD and nothing past the input is read.
    struct Case {
        std::string in;
        qvString want;
    };
    const Case invalid[] = {
        {"\xff", u"\ufffd"},
        {"a\xc3", u"a\ufffd"},                  // truncated at the end
        {"\xe2\x82", u"\ufffd"},                // truncated three-byte form
        {"\xc0\xaf", u"\ufffd\ufffd"},          // overlong (C0 is never valid)
        {"\xe0\x80\xaf", u"\ufffd"},            // overlong three-byte form
        {"\xed\xa0\x80", u"\ufffd"},            // a surrogate
        {"\xf4\x90\x80\x80", u"\ufffd"},        // above U+10FFFF
        {"\xe2\x28\xa1", u"\ufffd(\ufffd"},     // a bad continuation byte
    };
    // Each case's bytes are passed as a view with their exact length.
    for (const auto& c : invalid) EXPECT_EQ(UTF8ToWide(std::string_view(c.in)), c.want);
    EXPECT_EQ(WideToUTF8(qvString(1, char16_t(0xD800))), "\xef\xbf\xbd");  // lone surrogate

    // The ANSI code page (CP_ACP on Windows, 1252 for the US English wine prefix of the tests;
    // ISO-8859-1 on Linux): a character it lacks becomes "?".
    EXPECT_EQ(WideToAnsi(u"caf\u00e9 \u4e2d"), "caf\xe9 ?");
    EXPECT_EQ(AnsiToWide("caf\xe9"), u"caf\u00e9");

    // A four-byte buffer takes three characters and the terminator.
    char narrow[4];
    EXPECT_EQ(WideToSkinny(u"abcdef", narrow, sizeof narrow), "abc");
    EXPECT_EQ(narrow[3], '\0');
    char16_t wide[3];
    EXPECT_EQ(SkinnyToWide("xyz", wide, 3), u"xy");
    EXPECT_EQ(wide[2], u'\0');
}

TEST(qvuWinErrorMsg, TextsWithoutLineBreaks) {
#ifdef _WIN32
    // The system's own words (wine words some texts differently from Windows).
    qvString system = platform::SystemErrorMessage(5);
    // The system text must contain a line break, or the comparison below would prove nothing.
    ASSERT_NE(system.find(u'\n'), qvString::npos);
    EXPECT_EQ(GetWinErrorMsg(5), RemoveChar(RemoveChar(system, u'\r'), u'\n'));
#else
    EXPECT_EQ(GetWinErrorMsg(5), u"Access is denied.");
#endif
    EXPECT_EQ(GetWinErrorMsg(10061).find(u'\n'), qvString::npos);
    qvString out;
    // An unknown code falls back to "Error code " followed by its unsigned decimal value, and that
    // text is also written to `out`.
    EXPECT_EQ(GetWinErrorMsg(0xFFFFFFF0u, &out), u"Error code 4294967280");
    EXPECT_EQ(out, u"Error code 4294967280");
}

}  // namespace
}  // namespace qvx
