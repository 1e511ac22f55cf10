/*
 * Checks the reply-head helpers against literal input: which status and header lines pass, how a
 * header line splits at its colons, how case-blind comparison treats non-letters, and which
 * decimal texts parse. Each loop streams the failing text into the message, so a failure names its
 * input.
 */
#include "transport/fxHttpReply.h"

#include <gtest/gtest.h>

namespace qvx {
namespace {

TEST(fxHttpReply, StatusLines) {
    // A tab inside the reason text is allowed, as the third case shows.
    for (const char* good : {"HTTP/1.0 200 OK", "HTTP/1.1 404", "HTTP/1.0 500 Internal\tError"})
        EXPECT_TRUE(fxIsStatusLine(good)) << good;
    // Rejected in turn: an empty line, no code, two digits, four digits, a lowercase protocol, a
    // doubled space, a version without its dot, another protocol, and a control byte in the
    // reason.
    for (const char* bad :
         {"", "HTTP/1.0", "HTTP/1.0 20", "HTTP/1.0 2000", "http/1.0 200 OK", "HTTP/1.0  200 OK",
          "HTTP/10 200 OK", "ICY 200 OK", "HTTP/1.0 200 O\x01K"})
        EXPECT_FALSE(fxIsStatusLine(bad)) << bad;
}

TEST(fxHttpReply, HeaderLines) {
    // The value may be empty, be wrapped in blanks, or hold bytes above 0x7F. The name may not.
    for (const char* good : {"Set-Cookie: a=b; path=/", "X:", "Content-Length:12", "X: \tvalue\t",
                             "X: caf\xc3\xa9"})
        EXPECT_TRUE(fxIsHeaderLine(good)) << good;
    // A line that starts with a blank, as a folded continuation does, is refused like any other
    // bad name.
    for (const char* bad : {"", ": value", "No colon", "Bad Name: 1", "X: a\rb", "X: \x7f",
                            " Folded: 1", "N\xc3\xa4me: 1"})
        EXPECT_FALSE(fxIsHeaderLine(bad)) << bad;
}

TEST(fxHttpReply, SplitTakesTheTextBetweenTheFirstTwoColons) {
    struct Case {
        const char* line;
        const char* name;
        const char* value;
    };
    const Case cases[] = {
        {"Set-Cookie:  QVNSessionId=abc; path=/ ", "Set-Cookie", "QVNSessionId=abc; path=/"},
        {"Set-Cookie: s=1; expires=Thu, 01 Jan 2099 10:20:30 GMT", "Set-Cookie",
         "s=1; expires=Thu, 01 Jan 2099 10"},
        {"X:\t\t", "X", ""},
        {"X:a:b:c", "X", "a"},
        {"NoColon", "NoColon", ""},
    };
    for (const Case& c : cases) {
        const fxHeaderField f = fxSplitHeader(c.line);
        EXPECT_EQ(f.name, c.name);
        EXPECT_EQ(f.value, c.value);
    }
}

TEST(fxHttpReply, Decimals) {
    EXPECT_TRUE(fxEqualsNoCase("content-LENGTH", "Content-Length"));
    EXPECT_TRUE(fxEqualsNoCase("", ""));
    EXPECT_FALSE(fxEqualsNoCase("Content-Length", "Content-Lengt"));
    EXPECT_FALSE(fxEqualsNoCase("true", "tru\xC5"));  // no folding beyond ASCII letters
    // The bytes 0x40 and 0x60 differ only in bit 0x20, as a case pair does, but neither is a
    // letter, so they must not match.
    EXPECT_FALSE(fxEqualsNoCase("a@", "A`"));
    EXPECT_EQ(fxParseDecimal("0"), 0u);
    EXPECT_EQ(fxParseDecimal("0014"), 14u);
    EXPECT_EQ(fxParseDecimal("1000000000000"), 1000000000000u);
    // Nineteen nines is the largest text accepted and still fits in 64 bits. The twenty-digit text
    // below is refused by the length rule.
    EXPECT_EQ(fxParseDecimal("9999999999999999999"), 9999999999999999999u);
    for (const char* bad :
         {"", "-1", "+1", " 1", "1 ", "1e3", "0x10", "12x", "99999999999999999999"})
        EXPECT_FALSE(fxParseDecimal(bad).has_value()) << bad;
}

}  // namespace
}  // namespace qvx
