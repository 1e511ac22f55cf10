/*
 * Checks the bar's text for empty, partial, overfull and zero-step runs. Also checks that the
 * object writes nothing when off, and ends its line exactly once when on.
 */
#include "tools/admProgress.h"

#include <gtest/gtest.h>

#include <sstream>

namespace qvx::adm {
namespace {

std::string Trimmed(std::string line) {
    // On an all-space line find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole line
    // is erased.
    line.erase(line.find_last_not_of(' ') + 1);
    return line;
}

TEST(admProgress, Line) {
    const struct {
        std::size_t done, total;
        const char* label;
        const char* line;
    } cases[] = {
        {0, 10, "", "[..............................]   0%  0/10"},
        {5, 10, "x", "[###############...............]  50%  5/10 x"},
        {12, 10, "", "[##############################] 100%  10/10"},
        {0, 0, "", "[##############################] 100%  0/0"},
    };
    for (const auto& c : cases) {
        const std::string line = ProgressLine(c.done, c.total, c.label, 60);
        EXPECT_EQ(line.size(), 60u);  // padded, so a shorter line wipes a longer one
        EXPECT_EQ(Trimmed(line), c.line);
    }
    // The label is cut so that the whole line fits in 20 columns.
    EXPECT_EQ(ProgressLine(1, 2, "a very long label", 20).size(), 20u);
}

TEST(admProgress, WritesNothingWhenOff) {
    std::ostringstream out;
    {
        admProgress progress(out, false, 3, 80);
        progress.Update(1, "a");
    }
    EXPECT_EQ(out.str(), "");
}

TEST(admProgress, RedrawsInPlaceAndEndsTheLineOnce) {
    std::ostringstream out;
    {
        admProgress progress(out, true, 2, 60);
        progress.Update(0, "first");
        progress.Update(1, "second");
        progress.Finish();
    }
    const std::string text = out.str();
    // Two updates and one Finish give three redraws. The destructor's Finish adds nothing, so
    // exactly one newline ends the output.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\r'), 3);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
    EXPECT_EQ(text.back(), '\n');
    EXPECT_NE(text.find("100%  2/2"), std::string::npos);
}

}  // namespace
}  // namespace qvx::adm
