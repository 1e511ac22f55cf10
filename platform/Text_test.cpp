/*
 * Tests the conversions between UTF-16 and the system's 8-bit code page: ASCII round trips, kept
 * embedded nul characters, '?' for characters the code page lacks, and the output overloads that
 * reuse the buffer they are given.
 */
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

// Lengths are given explicitly, so the conversions must follow the view's size rather than stop at
// the first nul.
TEST(Text, EmbeddedNulCharactersAreKept) {
    const std::u16string wide(u"a\0b", 3);
    EXPECT_EQ(WideToAnsi(wide), std::string("a\0b", 3));
    EXPECT_EQ(AnsiToWide(std::string("a\0b", 3)), wide);
}

TEST(Text, ACharacterTheCodePageLacksBecomesAQuestionMark) {
    EXPECT_EQ(WideToAnsi(u"x\u4E2Dy"), "x?y");
}

// Converting into a text that has room replaces its content in that room, longer or shorter.
TEST(Text, ConversionIntoATextReusesItsRoom) {
    // Building 64 characters and then clearing keeps at least that capacity. Every result below
    // fits in it (40, 3 and 0 characters), so the data pointer must stay the same.
    std::string narrow(64, 'z');
    narrow.clear();
    const char* room = narrow.data();
    for (const std::u16string& wide : {std::u16string(40, u'a'), std::u16string(u"x\u4E2Dy"), std::u16string()}) {
        WideToAnsi(wide, narrow);
        EXPECT_EQ(narrow, WideToAnsi(wide));
        EXPECT_EQ(narrow.data(), room);
    }
    std::u16string wide(64, u'z');
    wide.clear();
    const char16_t* wideRoom = wide.data();
    for (const std::string& text : {std::string(40, 'a'), std::string("b\0c", 3), std::string()}) {
        AnsiToWide(text, wide);
        EXPECT_EQ(wide, AnsiToWide(text));
        EXPECT_EQ(wide.data(), wideRoom);
    }
}

}  // namespace
}  // namespace qvx::platform
