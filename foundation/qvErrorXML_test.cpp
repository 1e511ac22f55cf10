/*
 * Tests how qvErrorHandler moves an error into and out of XML. Writing appends one QVErrorInfo
 * element holding the code, the error text, the sub-code as an unsigned number and the
 * percent-encoded sub-error text. Reading looks for that element anywhere in the text, whatever
 * its letter case. It takes over only the fields present and returns the resulting code. Input
 * with no element, or that does not parse, leaves the handler unchanged.
 */
#include <gtest/gtest.h>

#include "foundation/qvErrorHandler.h"

namespace qvx {
namespace {

// Code 7 is in no message table row, so its error text stays empty and the form is exact.
constexpr char16_t kSeven[] =
    u"<QVErrorInfo><QVError>7</QVError><QVErrorStr></QVErrorStr><QVSubError>4294967295</QVSubError>"
    u"<QVSubErrorStr>a%20b/%C3%BC</QVSubErrorStr></QVErrorInfo>";

// The sub-code -1 is written as 4294967295, its 32-bit unsigned form. The space becomes %20 and ü
// becomes its UTF-8 bytes %C3%BC.
TEST(qvErrorXML, WritesTheFormAndAppends) {
    qvErrorHandler h;
    h.QVSetError(7, -1, u"a b/\u00fc");
    qvString out = u"<Reply>";
    h.QVGetErrorXML(out);
    EXPECT_EQ(out, qvString(u"<Reply>") + kSeven);
    // A second call adds another copy after the first, so the output is appended to rather than
    // replaced.
    h.QVGetErrorXML(out);
    EXPECT_EQ(out, qvString(u"<Reply>") + kSeven + kSeven);
}

TEST(qvErrorXML, ReadsBackWhatItWrites) {
    qvErrorHandler from;
    // The sub text holds & and <, which must survive the trip through the XML unchanged.
    from.QVSetError(QVERR_XML_PARSE, -1, u"sub text \u00fc & <more>");
    qvString xml;
    from.QVGetErrorXML(xml);
    ASSERT_NE(xml.find(u"<QVSubError>4294967295</QVSubError>"), qvString::npos);

    qvErrorHandler to;
    EXPECT_EQ(to.QVSetErrorXML(xml), QVERR_XML_PARSE);
    // 4294967295 in the XML is read back as the signed sub-code -1.
    EXPECT_EQ(to.QVGetLastSubError(), -1);
    EXPECT_EQ(to.QVGetLastSubErrorStr(), u"sub text \u00fc & <more>");
    qvString again;
    EXPECT_EQ(to.QVGetErrorXML(again), xml);  // the error text came along too
}

TEST(qvErrorXML, ReadsTheFormInsideAReplyWithAnyCaseAndOnlyTheFieldsPresent) {
    qvErrorHandler h;
    h.QVSetError(5, 6, u"old sub");
    // Only QVSubError is present, so the code 5 set earlier stays and becomes the return value.
    // The Reply and Status elements around the form are ignored.
    EXPECT_EQ(h.QVSetErrorXML(u"<Reply><Status>500</Status><qverrorinfo><QVSUBERROR>9</QVSUBERROR>"
                              u"</qverrorinfo></Reply>"),
              5u);
    EXPECT_EQ(h.QVGetLastSubError(), 9);
    // The sub text is absent from the XML, so the old one is kept.
    EXPECT_EQ(h.QVGetLastSubErrorStr(), u"old sub");
}

// Each code is read as a floating-point number and truncated to 32 bits: 12.9 gives 12, 1e3 gives
// 1000, and trailing text after a number is ignored. -1 wraps to 0xFFFFFFFF, while out-of-range or
// unreadable text gives 0.
TEST(qvErrorXML, CodesAreReadAsTruncatedFloatingValues) {
    struct Case {
        const char16_t* text;
        std::uint32_t code;
    };
    const Case cases[] = {
        {u"1180", 1180},
        {u"12.9", 12},
        {u" \t7", 7},
        {u"+8", 8},
        {u"1e3", 1000},
        {u"5abc", 5},
        {u"-1", 0xFFFFFFFFu},
        {u"4294967296", 0},
        {u"abc", 0},
        {u"", 0},
        {u"+-3", 0},
        {u"1e300", 0},
        {u"0000000000000000000000000000000000000000000000000000000000000000000009", 9},
    };
    for (const auto& c : cases) {
        qvErrorHandler h;
        // Starting from 99 shows that the 0 results overwrite the code rather than keep it.
        h.QVSetError(99, 0);
        const qvString xml = qvString(u"<QVErrorInfo><QVError>") + c.text + u"</QVError></QVErrorInfo>";
        EXPECT_EQ(h.QVSetErrorXML(xml), c.code) << xml.size();
    }
}

TEST(qvErrorXML, WithoutAFormOrWithBrokenTextNothingChanges) {
    const char16_t* cases[] = {
        u"<Reply><QVError>5</QVError></Reply>",  // no QVErrorInfo
        u"<QVErrorInfo><QVError>5</QVError>",    // cannot be parsed
        u"",
    };
    for (const char16_t* xml : cases) {
        qvErrorHandler h;
        h.QVSetError(1304, 4, u"sub");
        // In all three cases the current code is returned and no field is touched.
        EXPECT_EQ(h.QVSetErrorXML(xml), 1304u);
        EXPECT_EQ(h.QVGetLastError(), 1304u);
        EXPECT_EQ(h.QVGetLastSubError(), 4);
        EXPECT_EQ(h.QVGetLastSubErrorStr(), u"sub");
    }
}

}  // namespace
}  // namespace qvx
