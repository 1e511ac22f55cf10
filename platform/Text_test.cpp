#include "platform/Text.h"

#include <gtest/gtest.h>

#include <string>

namespace qvx::platform {
namespace {

TEST(Text, AsciiPassesBothWaysUnchanged) {
    const std::u16string wide = u"Kavro admin 0-9 ~!@#$%^&*()_+{}|:<>?\t\r\n";
    const std::string narrow = "Kavro admin 0-9 ~!@#$%^&*()_+{}|:<>?\t\r\n";
    EXPECT_EQ(WideToAnsi(wide), narrow);
    EXPECT_EQ(AnsiToWide(narrow), wide);
    EXPECT_EQ(WideToAnsi(u""), "");
    EXPECT_EQ(AnsiToWide(""), u"");
}

TEST(Text, EmbeddedNulCharactersAreKept) {
    const std::u16string wide(u"a\0b", 3);
    EXPECT_EQ(WideToAnsi(wide), std::string("a\0b", 3));
    EXPECT_EQ(AnsiToWide(std::string("a\0b", 3)), wide);
}

TEST(Text, ACharacterTheCodePageLacksBecomesAQuestionMark) {
    EXPECT_EQ(WideToAnsi(u"x\u4E2Dy"), "x?y");
}

}  // namespace
}  // namespace qvx::platform
