/*
 * Checks qvFormat against a table of format strings and arguments, comparing each result with the
 * expected UTF-16 text. It also checks that qvFormatRuntime writes "%!" instead of reading an
 * argument that is absent or of the wrong kind. The static_asserts at the end run
 * format_detail::Check at compile time, so a literal whose directives disagree with the argument
 * types in count or kind is rejected.
 */
#include "foundation/qvFormat.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace qvx {
namespace {

TEST(qvFormat, EveryConversionTheSystemUses) {
    struct Case {
        qvString got;
        const char16_t* want;
    };
    const std::string narrowFile = "qvTokens.cpp";
    // The table fixes several conversion rules. A negative int under %u prints its 32-bit two's
    // complement, and %I64 takes 64-bit values. %C takes a narrow char and %S a narrow
    // std::string. A null %s string prints "(null)", and %05d puts the zero padding after the
    // minus sign.
    const Case cases[] = {
        {qvFormat(u"Error: %u, %s", 1180u, u"bad xml"), u"Error: 1180, bad xml"},
        {qvFormat(u"\n Sub-Error: %d, %s", -1, qvString(u"x")), u"\n Sub-Error: -1, x"},
        {qvFormat(u"%u", -1), u"4294967295"},
        {qvFormat(u"%lu", 4294967295u), u"4294967295"},
        {qvFormat(u"%I64u", std::numeric_limits<std::uint64_t>::max()), u"18446744073709551615"},
        {qvFormat(u"0x%I64x", std::uint64_t{0xDEADBEEFCAFE}), u"0xdeadbeefcafe"},
        {qvFormat(u"%x %X", 255, 255u), u"ff FF"},
        {qvFormat(u"%02.2x", 7), u"07"},
        {qvFormat(u"%04.4x%04.4x", 0x409, 0x4b0), u"040904b0"},
        {qvFormat(u"%#010x", 0x1234), u"0x00001234"},
        {qvFormat(u"%u.%02.2d", 9u, 5), u"9.05"},
        {qvFormat(u"%c:%s", u'C', u"\\qvnFtpData"), u"C:\\qvnFtpData"},
        {qvFormat(u"%C:\\", 'D'), u"D:\\"},
        {qvFormat(u"100%%"), u"100%"},
        {qvFormat(u"[%5d|%-5d|%05d]", 42, 42, -42), u"[   42|42   |-0042]"},
        {qvFormat(u"[%8s|%-4s]", u"ab", u"cd"), u"[      ab|cd  ]"},
        {qvFormat(u"%.2s", u"abcdef"), u"ab"},
        {qvFormat(u"%S line %d", narrowFile, 12), u"qvTokens.cpp line 12"},
        {qvFormat(u"%s", static_cast<const char16_t*>(nullptr)), u"(null)"},
        {qvFormat(u"%d", std::numeric_limits<std::int64_t>::min()), u"-9223372036854775808"},
        {qvFormat(u"%u", std::uint16_t{65535}), u"65535"},
        {qvFormat(u"%x", std::int16_t{-1}), u"ffff"},
    };
    // Each case is checked on its own, so one wrong conversion does not hide the others.
    for (const auto& c : cases) EXPECT_EQ(c.got, qvString(c.want));
}

TEST(qvFormat, RuntimeFormatNeverReadsMissingArguments) {
    // The second directive has no argument left, so it becomes "%!" while the literal text around
    // it is still copied.
    EXPECT_EQ(qvFormatRuntime(u"%s and %d", u"one"), u"one and %!");
    EXPECT_EQ(qvFormatRuntime(u"%d", u"text"), u"%!");  // wrong kind: not reinterpreted
    // A directive cut off by the end of the text is copied as it stands rather than rejected.
    EXPECT_EQ(qvFormatRuntime(u"cut %0"), u"cut %0");   // a directive cut off by the end
    EXPECT_EQ(qvFormatRuntime(u"%q", 1), u"%!");
}

// The compile-time check behind every literal: a mismatch is a compile error in qvFormat.
static_assert(format_detail::Check<int, const char16_t*>(u"%d %s"));
static_assert(!format_detail::Check<const char16_t*, int>(u"%d %s"));  // swapped
static_assert(!format_detail::Check<int>(u"%d %s"));                   // too few
static_assert(!format_detail::Check<int, int>(u"%d"));                 // too many
// "%%" consumes no argument, so the single unsigned matches the one %#010x.
static_assert(format_detail::Check<unsigned>(u"%#010x 100%%"));

}  // namespace
}  // namespace qvx
