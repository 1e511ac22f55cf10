/*
 * Table and example tests for the list helpers: empty lists, both list forms, runs of bars,
 * non-ASCII names, pairs with empty names and a join-then-split round trip.
 */
#include "tools/admLists.h"

#include <gtest/gtest.h>

namespace qvx::adm {
namespace {

using Names = std::vector<std::string>;

TEST(admLists, SplitNamesReadsBothFormsAndSkipsEmptyFields) {
    const struct {
        const char* list;
        Names names;
    } cases[] = {
        {"|", {}},
        {"", {}},
        {"|Main|Backup|", {"Main", "Backup"}},
        {"alice|bob|", {"alice", "bob"}},
        {"alice|bob", {"alice", "bob"}},
        {"||x||", {"x"}},
        {"Grüße|名前|", {"Grüße", "名前"}},
    };
    // Each failing case prints its input after the mismatch, so the row can be found.
    for (const auto& c : cases) EXPECT_EQ(SplitNames(c.list), c.names) << c.list;
}

TEST(admLists, SplitPairNamesTakesEverySecondField) {
    EXPECT_EQ(SplitPairNames("1|Everyone|7|Admins|"), (Names{"Everyone", "Admins"}));
    EXPECT_EQ(SplitPairNames(""), Names{});
    // A lone id with no name field gives no name.
    EXPECT_EQ(SplitPairNames("5|"), Names{});
    EXPECT_EQ(SplitPairNames("5||9|x|"), Names{"x"});
}

TEST(admLists, JoinNamesWritesTheSecondForm) {
    EXPECT_EQ(JoinNames({}), "");
    EXPECT_EQ(JoinNames({"a"}), "a|");
    EXPECT_EQ(JoinNames({"a", "b"}), "a|b|");
    // Joining then splitting returns the same names.
    EXPECT_EQ(SplitNames(JoinNames({"a", "b"})), (Names{"a", "b"}));
}

}  // namespace
}  // namespace qvx::adm
