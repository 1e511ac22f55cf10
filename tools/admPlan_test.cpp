/*
 * Checks PlanImport against several servers: a fresh one, one that already matches the document,
 * ones that differ in a few settings or member lists, and one with a group named only by users. It
 * then checks WantedMembers and Describe. Expected step vectors are compared whole, so they also
 * fix the order of the steps.
 */
#include "tools/admPlan.h"

#include <gtest/gtest.h>

namespace qvx::adm {
namespace {

using K = admActionKind;

// The document most cases use. It has one server setting and one group that lists its members. It
// also has two users, the second naming a group "Staff" that the document does not list and
// holding an empty full name.
admServerState Wanted() {
    admServerState state;
    state.name = "Main";
    state.settings = {{"Port", "2121"}};
    state.groups["Admins"] = {{{"HomeDir", "/a"}, {"AlwaysAllowLogin", "0"}}, {"alice"}};
    state.users["alice"] = {{{"FullName", "Alice"}, {"Enabled", "2"}}, {"Admins"}};
    state.users["bob"] = {{{"FullName", ""}}, {"Admins", "Staff"}};
    return state;
}

TEST(admPlan, AFreshServerGetsEverythingExceptCreationDefaults) {
    // An empty admCurrent stands for a server that does not exist yet, so every comparison is
    // against creation defaults.
    const auto steps = PlanImport(Wanted(), admCurrent{});
    const std::vector<admAction> expected{
        {K::CreateServer, "Main", {}, {}, {}},
        {K::SetServer, "Main", "Port", "2121", {}},
        {K::CreateGroup, "Admins", {}, {}, {}},
        {K::CreateGroup, "Staff", {}, {}, {}},  // named only by a user
        {K::CreateUser, "alice", {}, {}, {}},
        {K::CreateUser, "bob", {}, {}, {}},
        {K::SetGroup, "Admins", "HomeDir", "/a", {}},  // AlwaysAllowLogin 0 is the default
        {K::SetUser, "alice", "FullName", "Alice", {}},  // Enabled 2 is the default; bob's empty name too
        {K::SetMembers, "Admins", {}, {}, {"alice", "bob"}},
        {K::SetMembers, "Staff", {}, {}, {"bob"}},
    };
    EXPECT_EQ(steps, expected);
}

TEST(admPlan, AServerThatHoldsTheDocumentNeedsNothing) {
    admCurrent current;
    current.serverExists = true;
    // Copying the wanted state makes every read setting equal. The member lists must still match
    // the joined lists, since Wanted() lists only one member of Admins and none of Staff.
    current.state = Wanted();
    current.state.groups["Admins"].members = {"alice", "bob"};
    current.state.groups["Staff"].members = {"bob"};
    // An object the document does not name is never planned for.
    current.state.users["carol"] = {};  // not in the document: left alone
    EXPECT_TRUE(PlanImport(Wanted(), current).empty());
}

TEST(admPlan, OnlyWhatDiffersIsSet) {
    admCurrent current;
    current.serverExists = true;
    current.state = Wanted();
    current.state.settings["Port"] = "21";
    current.state.users["alice"].settings["FullName"] = "Old";
    // A key missing from what was read counts as differing.
    current.state.users["bob"].settings.erase("FullName");  // not readable: set it
    // Admins lists its members, so its extra third member is dropped by replacing the list; Staff
    // already matches.
    current.state.groups["Admins"].members = {"alice", "bob", "mallory"};
    current.state.groups["Staff"].members = {"bob"};
    const std::vector<admAction> expected{
        {K::SetServer, "Main", "Port", "2121", {}},
        {K::SetUser, "alice", "FullName", "Alice", {}},
        {K::SetUser, "bob", "FullName", "", {}},
        {K::SetMembers, "Admins", {}, {}, {"alice", "bob"}},
    };
    EXPECT_EQ(PlanImport(Wanted(), current), expected);
}

// A group the document names only among a user's groups (or lists without members) keeps the
// members it has and gains that user; only a listed member list replaces the group's.
TEST(admPlan, AGroupNamedByAUserGainsTheUserAndLosesNoMember) {
    admCurrent current;
    current.serverExists = true;
    current.state.name = "Main";
    current.state.groups["Staff"].members = {"carol", "dave"};
    current.state.groups["Ops"].members = {"erin"};
    current.state.users["carol"] = {};
    admServerState wanted;
    wanted.name = "Main";
    wanted.users["bob"].groups = {"Staff", "Ops"};
    // Ops is listed with listsMembers false, so it keeps its member and gains the user, just like
    // Staff, which is not listed at all.
    wanted.groups["Ops"].listsMembers = false;
    const std::vector<admAction> expected{
        {K::CreateUser, "bob", {}, {}, {}},
        {K::SetMembers, "Ops", {}, {}, {"bob", "erin"}},
        {K::SetMembers, "Staff", {}, {}, {"bob", "carol", "dave"}},
    };
    EXPECT_EQ(PlanImport(wanted, current), expected);
    // Once the user exists and is in both groups, the same document plans nothing.
    current.state.groups["Staff"].members.insert("bob");
    current.state.groups["Ops"].members.insert("bob");
    current.state.users["bob"] = {};
    EXPECT_TRUE(PlanImport(wanted, current).empty());  // already a member: nothing to do
}

TEST(admPlan, AnExistingObjectComparesAgainstWhatWasRead) {
    admCurrent current;
    current.serverExists = true;
    current.state.name = "Main";
    current.state.settings["Port"] = "2121";
    // The read "1" differs from the wanted "2", so the key is set even though "2" is a creation
    // default. FullName matches and is skipped.
    current.state.users["alice"].settings = {{"FullName", "Alice"}, {"Enabled", "1"}};
    admServerState wanted;
    wanted.name = "Main";
    wanted.users["alice"].settings = {{"FullName", "Alice"}, {"Enabled", "2"}};
    const std::vector<admAction> expected{{K::SetUser, "alice", "Enabled", "2", {}}};
    EXPECT_EQ(PlanImport(wanted, current), expected);
}

TEST(admPlan, WantedMembersJoinsBothSides) {
    EXPECT_EQ(WantedMembers(Wanted(), "Admins"), (std::set<std::string>{"alice", "bob"}));
    EXPECT_EQ(WantedMembers(Wanted(), "Staff"), (std::set<std::string>{"bob"}));
    // A group that is neither listed nor named by any user has no wanted members.
    EXPECT_TRUE(WantedMembers(Wanted(), "None").empty());
}

TEST(admPlan, Describe) {
    EXPECT_EQ(Describe({K::CreateUser, "alice", {}, {}, {}}), "create user alice");
    EXPECT_EQ(Describe({K::SetGroup, "G", "HomeDir", "/x", {}}), "set group G HomeDir = /x");
    // An empty member list is worded "(none)", so the line never ends in a bare "=".
    EXPECT_EQ(Describe({K::SetMembers, "G", {}, {}, {}}), "set members of group G = (none)");
    EXPECT_EQ(Describe({K::SetMembers, "G", {}, {}, {"a", "b"}}), "set members of group G = a b");
}

}  // namespace
}  // namespace qvx::adm
