/*
 * Tests the ASCII prefix scan and the byte/unit widening and narrowing. It covers every length
 * from 0 to 50 with one non-ASCII character at each position, checks that every byte value
 * survives a round trip, and converts long mixed texts between UTF-8, UTF-16 and the code page.
 */
#include "platform/common/Ascii.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/Text.h"
#include "platform/Utf8.h"

namespace qvx::platform {
namespace {

// Every length around the sixteen-character steps, with the odd character at every position.
TEST(Ascii, PrefixesWideningAndNarrowingAtEveryLengthAndPosition) {
    for (std::size_t length = 0; length <= 50; ++length) {
        for (std::size_t odd = 0; odd <= length; ++odd) {
            std::string bytes(length, 'a');
            std::u16string units(length, u'a');
            // odd == length is the all-ASCII case, where the prefix must cover the whole text.
            if (odd < length) {
                // Bytes 0x80 to 0xB2 are all non-ASCII. Units 0x100 and up never fit a byte, so
                // narrowing must turn them into '?'.
                bytes[odd] = static_cast<char>(0x80 + odd);
                units[odd] = static_cast<char16_t>(0x100 + odd);  // above what a byte holds
            }
            EXPECT_EQ(AsciiPrefix(bytes), odd) << length;
            EXPECT_EQ(AsciiPrefix(units), odd) << length;

            std::u16string widened(length, u'\0');
            WidenBytes(bytes.data(), length, widened.data());
            std::string narrowed(length, '\0');
            NarrowUnits(units.data(), length, narrowed.data());
            for (std::size_t i = 0; i < length; ++i) {
                // Widening uses the unsigned byte value, so byte 0x80 becomes unit 0x80 and is not
                // sign-extended.
                ASSERT_EQ(widened[i], static_cast<unsigned char>(bytes[i])) << length << " " << i;
                ASSERT_EQ(narrowed[i], i == odd ? '?' : 'a') << length << " " << i;
            }
        }
    }
}

TEST(Ascii, EveryByteValueWidensToItsNumberAndNarrowsBack) {
    std::string all;
    std::u16string numbers;
    for (int i = 0; i < 256; ++i) {
        all += static_cast<char>(i);
        numbers += static_cast<char16_t>(i);
    }
    std::u16string widened(all.size(), u'\0');
    WidenBytes(all.data(), all.size(), widened.data());
    EXPECT_EQ(widened, numbers);
    std::string narrowed(numbers.size(), '\0');
    NarrowUnits(numbers.data(), numbers.size(), narrowed.data());
    EXPECT_EQ(narrowed, all);
    // Units above 0xFF narrow to '?', while 0xFF and 0 pass through unchanged. The sixteen letters
    // after them run past one sixteen-character step.
    const std::u16string high = u"\u0100\u7FFF\u8000\uFF00\uFFFF\u00FF\u0000ABCDEFGHIJKLMNOP";
    std::string question(high.size(), '\0');
    NarrowUnits(high.data(), high.size(), question.data());
    // The explicit length keeps the embedded NUL inside the expected string.
    EXPECT_EQ(question, std::string("?????\xFF\0ABCDEFGHIJKLMNOP", high.size()));
}

// Long texts that mix ASCII runs of every length with other characters convert as the pieces
// they are made of, both ways and through the code page.
TEST(Ascii, MixedTextsConvertPieceByPiece) {
    struct Piece {
        std::string utf8;
        std::u16string utf16;
    };
    const Piece others[] = {{"\xC3\xA9", u"\u00E9"},
                            {"\xE2\x82\xAC", u"\u20AC"},
                            {"\xF0\x9F\x98\x80", u"\U0001F600"},
                            {"\xFF", u"\uFFFD"}};
    std::string utf8;
    std::string utf8Back;  // what encoding gives back: the invalid byte became U+FFFD
    std::u16string utf16;
    std::u16string ascii;
    // Runs grow from 0 to 69 characters, and the letter and the following non-ASCII piece both
    // cycle.
    for (std::size_t run = 0; run < 70; ++run) {
        const std::string text(run, static_cast<char>('A' + run % 26));
        const Piece& other = others[run % std::size(others)];
        utf8 += text + other.utf8;
        // The invalid byte 0xFF decodes to U+FFFD, which encodes back as three bytes.
        utf8Back += text + (other.utf8 == "\xFF" ? "\xEF\xBF\xBD" : other.utf8);
        utf16 += std::u16string(text.begin(), text.end()) + other.utf16;
        ascii += std::u16string(text.begin(), text.end()) + u'~';
    }
    EXPECT_EQ(Utf8ToUtf16(utf8), utf16);
    EXPECT_EQ(Utf16ToUtf8(utf16), utf8Back);
    // The '~' separators keep this text pure ASCII, so the code-page round trip is lossless.
    EXPECT_EQ(AnsiToWide(WideToAnsi(ascii)), ascii);
    EXPECT_EQ(WideToAnsi(ascii), std::string(ascii.begin(), ascii.end()));
}

}  // namespace
}  // namespace qvx::platform
