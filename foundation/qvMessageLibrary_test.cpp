#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "foundation/qvMessages.h"
#include "foundation/qvuSkinnyWide.h"

namespace qvx {
namespace {

// The built message library (a STRINGTABLE on Windows) holds exactly the texts of the source
// list, character for character, and every code of the message table has its text.
TEST(qvMessageLibrary, HoldsEveryTextOfTheSourceList) {
    const char* data = std::getenv("QVX_TEST_DATA");
    ASSERT_NE(data, nullptr);
    std::ifstream in(std::string(data) + "/messages/qvMessages.tsv", std::ios::binary);
    ASSERT_TRUE(in) << data;

    int checked = 0;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        const auto tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos) << line;
        const auto number = static_cast<std::uint32_t>(std::stoul(line.substr(0, tab)));
        EXPECT_EQ(qvLoadMessage(number), UTF8ToWide(line.substr(tab + 1))) << "message " << number;
        ++checked;
    }
    EXPECT_GT(checked, 0);

    for (const qvMessageRow& row : qvMessageTable()) {
        if (row.message == 0) continue;
        EXPECT_FALSE(qvLoadMessage(row.message).empty()) << "code " << row.code;
    }
}

}  // namespace
}  // namespace qvx
