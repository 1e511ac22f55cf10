/*
 * Table-driven tests of the path rules. They cover wildcard matching with case folding and star
 * backtracking, the worst-case speed of many stars, the usable-path test, joins, name sanitising
 * and the trailing backslash.
 */
#include "params/fxPathRules.h"

#include <gtest/gtest.h>

#include "foundation/qvuSkinnyWide.h"

namespace qvx {
namespace {

TEST(fxPathRules, Wildcards) {
    struct Case {
        const char16_t* pattern;
        const char16_t* name;
        bool matches;
    };
    // The cases include an empty pattern and name, a star that matches nothing (".exe"), and
    // "a*b*c", where the second star must reach past the middle "b".
    const Case cases[] = {
        {u"*.exe", u"setup.exe", true},
        {u"*.exe", u"SETUP.EXE", true},  // file names compare without regard to case
        {u"*.exe", u"setup.exe.txt", false},
        {u"*.exe", u".exe", true},
        {u"a?c", u"abc", true},
        {u"a?c", u"ac", false},
        {u"*", u"", true},
        {u"", u"", true},
        {u"", u"a", false},
        {u"a*b*c", u"aXXbYYbZZc", true},
        {u"a*b*c", u"aXXbYYbZZ", false},
        {u"**x", u"x", true},
        {u"report-??.*", u"report-07.pdf", true},
        {u"report-??.*", u"report-7.pdf", false},
    };
    // On a failure, the pattern and the name are printed after conversion to UTF-8.
    for (const auto& c : cases)
        EXPECT_EQ(fxMatchesWildcard(c.pattern, c.name), c.matches)
            << WideToUTF8(c.pattern) << " / " << WideToUTF8(c.name);
}

TEST(fxPathRules, ManyStarsStayFast) {
    // A pattern that would make naive backtracking exponential.
    const qvString pattern = u"a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b";
    // Two thousand 'a's and no 'b'. Retrying only from the last star keeps the work near pattern
    // length times name length, so this fails quickly.
    const qvString name(2000, u'a');
    EXPECT_FALSE(fxMatchesWildcard(pattern, name));
}

TEST(fxPathRules, UsablePathsAndJoins) {
    struct Case {
        const char16_t* path;
        bool usable;
    };
    const Case cases[] = {
        {u"C:\\data", true}, {u"d:/data", true},   {u"\\\\server\\share", true}, {u"data\\sub", false},
        {u"\\data", false},  {u"C:data", false},   {u"", false},                 {u"\\\\", false},
    };
    for (const auto& c : cases) EXPECT_EQ(fxIsUsablePath(c.path), c.usable) << WideToUTF8(c.path);

    // The component's trailing backslash is kept. Only the base's trailing backslashes and the
    // component's leading backslashes are trimmed.
    EXPECT_EQ(fxJoinPath(u"C:\\base", u"sub\\"), u"C:\\base\\sub\\");
    EXPECT_EQ(fxJoinPath(u"C:\\base\\", u"\\sub"), u"C:\\base\\sub");
    EXPECT_EQ(fxJoinPath(u"", u"sub"), u"sub");
    EXPECT_EQ(fxJoinPath(u"C:\\base\\\\", u"sub"), u"C:\\base\\sub");
    // Separators and colons become '_' one for one, and a name of dots alone becomes as many '_'.
    for (const auto& [name, component] : {std::pair<qvStringView, qvStringView>{u"bob", u"bob"},
                                          {u"..\\..\\Windows", u".._.._Windows"},
                                          {u"C:/x", u"C__x"},
                                          {u"..", u"__"},
                                          {u"a.b", u"a.b"}})
        EXPECT_EQ(fxPathComponent(name), component) << WideToUTF8(name);
    qvString path = u"C:\\x";
    EXPECT_EQ(fxEnsureTrailingBackslash(path), u"C:\\x\\");
    // A second call leaves the path unchanged.
    EXPECT_EQ(fxEnsureTrailingBackslash(path), u"C:\\x\\");
    qvString empty;
    // An empty path gets no backslash.
    EXPECT_EQ(fxEnsureTrailingBackslash(empty), u"");
}

}  // namespace
}  // namespace qvx
