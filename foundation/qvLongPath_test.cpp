/*
 * Table tests for qvMakeLongPath, covering the 229/230 length boundary and each path form. Further
 * tests cover the drive and share roots that qvPathRoot returns. Each failure message streams the
 * input length so boundary cases can be told apart.
 */
#include "foundation/qvLongPath.h"

#include <gtest/gtest.h>

namespace qvx {
namespace {

TEST(qvLongPath, RewriteTable) {
    const qvString tail(230, u'x');  // makes any path longer than 229 characters
    struct Case {
        qvString in;
        qvString want;
    };
    // "C:\" is three characters, so 226 more make 229 (kept) and 227 more make 230 (rewritten).
    const Case cases[] = {
        // 229 characters stay, 230 are rewritten.
        {u"C:\\" + qvString(226, u'a'), u"C:\\" + qvString(226, u'a')},
        {u"C:\\" + qvString(227, u'a'), u"\\\\?\\C:\\" + qvString(227, u'a')},
        {u"d:\\dir\\.\\" + tail, u"\\\\?\\d:\\dir\\" + tail},
        {u"C:\\a\\.\\.\\b\\" + tail, u"\\\\?\\C:\\a\\b\\" + tail},
        {u"\\\\server\\share\\" + tail, u"\\\\?\\UNC\\server\\share\\" + tail},
        {u"\\\\server\\share\\.\\" + tail, u"\\\\?\\UNC\\server\\share\\" + tail},
        // Relative paths, bare "\\" and paths already in the long or device form stay as given.
        {u"dir\\.\\" + tail, u"dir\\.\\" + tail},
        {u"\\" + tail, u"\\" + tail},
        {u"\\\\\\" + tail, u"\\\\\\" + tail},
        {u"\\\\?\\C:\\" + tail, u"\\\\?\\C:\\" + tail},
        {u"\\\\.\\pipe\\" + tail, u"\\\\.\\pipe\\" + tail},
        {u"C:" + tail, u"\\\\?\\C:" + tail},
        {u"1:\\" + tail, u"1:\\" + tail},
    };
    for (const Case& c : cases) EXPECT_EQ(qvMakeLongPath(c.in), c.want) << c.in.size();
}

TEST(qvLongPath, Roots) {
    EXPECT_EQ(qvDriveRoot(u'C'), u"C:\\");
    EXPECT_EQ(qvShareRoot(u"srv", u"data"), u"\\\\srv\\data\\");
    struct Case {
        const char16_t* path;
        const char16_t* root;
    };
    // "\\srv\" has an empty share and "\\?\C:\x" is already in long form, so both give an empty
    // root.
    const Case cases[] = {
        {u"C:\\dir\\file", u"C:\\"},
        {u"e:", u"e:\\"},
        {u"\\\\srv\\data\\dir", u"\\\\srv\\data\\"},
        {u"\\\\srv\\data", u"\\\\srv\\data\\"},
        {u"\\\\srv\\", u""},
        {u"dir\\file", u""},
        {u"\\\\?\\C:\\x", u""},
    };
    for (const Case& c : cases) EXPECT_EQ(qvPathRoot(c.path), c.root) << qvString(c.path).size();
}

}  // namespace
}  // namespace qvx
