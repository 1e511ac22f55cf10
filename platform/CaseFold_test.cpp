#include "platform/CaseFold.h"

#include <gtest/gtest.h>

namespace qvx::platform {
namespace {

TEST(CaseFold, UpperCasesEveryScriptOneToOne) {
    struct Case {
        std::u16string_view in, out;
    } cases[] = {
        {u"", u""},
        {u"abc.XYZ_09", u"ABC.XYZ_09"},
        {u"Zoë.élise", u"ZOË.ÉLISE"},
        {u"ZOË.ÉLISE", u"ZOË.ÉLISE"},
        {u"ÿ", u"Ÿ"},                        // Latin-1 to Latin Extended-A
        {u"ąčęłńšž", u"ĄČĘŁŃŠŽ"},            // Latin Extended-A
        {u"αβγ ωάέ", u"ΑΒΓ ΩΆΈ"},            // Greek with tonos
        {u"привет", u"ПРИВЕТ"},              // Cyrillic
        {u"ﬀ", u"ﬀ"},                        // no one-to-one upper case: unchanged
        {u"ß", u"ß"},                        // the simple mapping keeps sharp s
        {u"日本語", u"日本語"},              // no case
    };
    for (const auto& c : cases) EXPECT_EQ(ToUpperCase(c.in), c.out);
}

TEST(CaseFold, LengthNeverChangesAndBrokenPairsStay) {
    const std::u16string lone = u"a\xD800" u"b\xDC00";
    const std::u16string upper = ToUpperCase(lone);
    ASSERT_EQ(upper.size(), lone.size());
    EXPECT_EQ(upper[0], u'A');
    EXPECT_EQ(upper[1], 0xD800);
    EXPECT_EQ(upper[3], 0xDC00);
    const std::u16string nul(u"a\0b", 3);
    EXPECT_EQ(ToUpperCase(nul), std::u16string(u"A\0B", 3));
}

}  // namespace
}  // namespace qvx::platform
