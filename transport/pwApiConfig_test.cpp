// The calls that fetch whole settings lists, through the scripted command client.
#include <gtest/gtest.h>

#include <memory>

#include "params/fxGroupParams.h"
#include "params/fxServerParams.h"
#include "params/fxUserParams.h"
#include "platform/testing/TemporaryRegistry.h"
#include "transport/pwApiDouble.h"

namespace qvx {
namespace {

// Settings lists read the product's local settings from the registry.
[[maybe_unused]] const bool g_store = testing::UseTemporaryRegistryStore();

// Settings lists are owned through qvReleaser rather than plain delete.
template <class T>
using Ptr = std::unique_ptr<T, qvReleaser>;

// Puts a successful tab-dialect status ahead of `field0`, so that text is what GetField(0)
// returns, as the reply parsing expects.
qvString TabReply(qvStringView field0) { return u"200\tOK\t0\t\t\t" + qvString(field0); }

// A list's XML form, used both as the body of a scripted reply and to compare a loaded list with
// the one sent.
template <class T>
qvString Xml(T& list) {
    qvString xml;
    list.QVGetErrorXML(xml);
    return xml;
}

TEST(pwApiConfig, ServerAndGroupSettingsComeFromFieldZero) {
    Ptr<fxServerParams> sent(new fxServerParams);
    sent->SetServerName(u"Main");
    sent->SetValue(u"Port", u"2121");
    ASSERT_TRUE(sent->SetParam(u"ClusterHost", u"10.1.1.1"));
    Ptr<fxGroupParams> sentGroup(new fxGroupParams(sent.get(), 7));
    sentGroup->SetGroupName(u"Ops");

    test::pwApiDouble api;
    api.SetServerName(u"Main");
    // The double hands out replies in order, one for each of the three calls below.
    api.replies = {TabReply(Xml(*sent)), TabReply(Xml(*sentGroup)), TabReply(Xml(*sentGroup))};
    Ptr<fxServerParams> server(new fxServerParams);
    ASSERT_TRUE(api.GetServerConfig(*server));
    EXPECT_EQ(Xml(*server), Xml(*sent));
    // Built on the server's list, so the server stands behind the group as its one parent.
    Ptr<fxGroupParams> group(new fxGroupParams(server.get()));
    ASSERT_TRUE(api.GetGroupConfig(u"Ops", *group));
    EXPECT_EQ(group->GetGroupId(), 7u);
    EXPECT_EQ(group->GetParentCount(), 1u) << "the server's settings stand behind the group";
    ASSERT_TRUE(api.GetGroupConfigById(7, *group));
    // Each request is target, command, "1", "0" and the server name, then the argument. By number
    // the argument is "\t7\t", so the request ends "Main\t\t7\t".
    EXPECT_EQ(api.requests, (std::vector<qvString>{u"SVR\tGCFG\t1\t0\tMain\t", u"GRP\tGCFG\t1\t0\tMain\tOps",
                                                   u"GRP\tGCFG\t1\t0\tMain\t\t7\t"}));

    // The XML dialect hands the settings on as the markup of its response element.
    api.replyIsXML = true;
    // In the XML dialect the group's markup inside QVResponse becomes field 0.
    api.replies = {u"<PWAPIXML><PWAPIResponse><PWAPIStatus>200</PWAPIStatus></PWAPIResponse><QVResponse>" +
                   Xml(*sentGroup) + u"</QVResponse></PWAPIXML>"};
    Ptr<fxGroupParams> viaXml(new fxGroupParams(server.get()));
    // A null name goes out as an empty text.
    ASSERT_TRUE(api.GetGroupConfig(nullptr, *viaXml));
    EXPECT_EQ(viaXml->GetGroupName(), u"Ops");
}

TEST(pwApiConfig, FailuresLeaveTheSettingsAsTheyWere) {
    struct Case {
        const char* what;
        qvString reply;
        std::uint32_t error;
    };
    // The 500 status fails Execute itself and the test expects no error code. The other three get
    // past Execute and must fail reading field 0 with 1180, not pass with the list untouched.
    const Case cases[] = {
        {"status 500", u"500\tNo such server\t0\t\t\t<fxServerParams><Port>1</Port></fxServerParams>", 0},
        {"no settings element", TabReply(u"<fxUserParams><Port>1</Port></fxUserParams>"), 1180},
        {"unparsable field", TabReply(u"<fxServerParams><Port>1</Port>"), 1180},
        {"empty field", TabReply(u""), 1180},
    };
    for (const Case& c : cases) {
        // A fresh double per case, so no reply or error carries over.
        test::pwApiDouble api;
        api.replies = {c.reply};
        Ptr<fxServerParams> server(new fxServerParams);
        const qvString before = Xml(*server);
        EXPECT_FALSE(api.GetServerConfig(*server)) << c.what;
        EXPECT_EQ(api.QVGetLastError(), c.error) << c.what;
        EXPECT_EQ(Xml(*server), before) << c.what;
    }
}

TEST(pwApiConfig, AUsersGroupsAreFetchedByNumberIntoTheChain) {
    Ptr<fxServerParams> server(new fxServerParams);
    ASSERT_TRUE(server->SetParam(u"MaxConnects", u"1"));
    ASSERT_TRUE(server->SetParam(u"MaxConnectsCnt", u"100"));
    Ptr<fxUserParams> sentUser(new fxUserParams(server.get(), 5));
    sentUser->SetUsername(u"bob");
    // Membership "|3|4|5|" makes GetUserConfig fetch groups 3, 4 and 5 by number, one request
    // each, after the user's own.
    sentUser->SetMembership(u"|3|4|5|");
    Ptr<fxGroupParams> group3(new fxGroupParams(server.get(), 3));
    ASSERT_TRUE(group3->SetParam(u"MaxConnects", u"1"));
    ASSERT_TRUE(group3->SetParam(u"MaxConnectsCnt", u"30"));
    Ptr<fxGroupParams> group5(new fxGroupParams(server.get(), 5));
    ASSERT_TRUE(group5->SetParam(u"MaxConnects", u"1"));
    ASSERT_TRUE(group5->SetParam(u"MaxConnectsCnt", u"50"));

    test::pwApiDouble api;
    // Group 4 gets a 404, so it is left out of the chain while groups 3 and 5 still load.
    api.replies = {TabReply(Xml(*sentUser)), TabReply(Xml(*group3)), u"404\tNo such group\t0\t\t\t",
                   TabReply(Xml(*group5))};
    Ptr<fxUserParams> user(new fxUserParams(server.get()));
    ASSERT_TRUE(api.GetUserConfig(nullptr, *user));
    EXPECT_EQ(api.requests, (std::vector<qvString>{u"USR\tGCFG\t1\t0\t\t", u"GRP\tGCFG\t1\t0\t\t\t3\t",
                                                   u"GRP\tGCFG\t1\t0\t\t\t4\t", u"GRP\tGCFG\t1\t0\t\t\t5\t"}));
    EXPECT_EQ(user->GetUsername(), u"bob");
    EXPECT_EQ(user->GetParentCount(), 3u) << "the server, groups 3 and 5; group 4 is left out";
    std::uint32_t level = 0;
    // Only group 5 holds 50, and the test expects it found at level 2.
    EXPECT_EQ(user->GetEffective(u"MaxConnectsCnt", &level), u"50");
    EXPECT_EQ(level, 2u);
    // GetUserConfig clears the error group 4 left, so the call ends with no error set.
    EXPECT_EQ(api.QVGetLastError(), 0u);
}

}  // namespace
}  // namespace qvx
