// The Administration API against the real reference service on loopback, in its tab-only and its
// XML-capable form: a server, a group with two users, membership both ways, a user setting and a
// password that reach the service and come back in a new session.
#ifdef QVX_HAVE_ADMIND
#include <gtest/gtest.h>

#include <set>

#include "adminapi/saTestPeer.h"
#include "service/testing/AdmindProcess.h"

namespace qvx::test {
namespace {

// Evaluated during static initialization, so it has run before any test body starts the service.
[[maybe_unused]] const bool g_store = testing::UseTemporaryRegistryStore();
// Passwords are sealed with the installation's key (the service, started later, inherits it).
[[maybe_unused]] const bool g_key =
    ::setenv("QVX_SECRET_KEY", "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff", 1) == 0;

std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// Owns one session for one scope. The open's result is kept in `result` rather than asserted, so a
// refused open can be checked. The handle is closed on destruction only if the open set it, and
// copying is deleted so it is closed at most once.
class Session {
public:
    Session(const testing::AdmindProcess& service, const std::string& password) {
        result = saOpenRemoteHttpSessionEx(&handle, W(Wide(service.Address()).c_str()),
                                           W(Wide(service.AdminUser()).c_str()), W(Wide(password).c_str()), 10);
    }
    ~Session() {
        if (handle) saHelpCloseHttpSession(handle);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Copies a text the API allocated and releases it with saFree, so each pointer must pass
    // through here once only.
    qvString Take(saChar* text) {
        qvString out = Text(text);
        saFree(text);
        return out;
    }
    // Reads one setting of a user of "Main Site"; a failure comes back as "error N", so a failed
    // EXPECT_EQ shows the result code instead of an empty text.
    qvString UserAttr(const char16_t* user, const char16_t* key) {
        saChar buffer[256] = {};
        const saResult r = saUserGetAttr(handle, W(u"Main Site"), W(user), W(key), buffer, 256);
        return r == SA_OK ? Text(buffer) : u"error " + Wide(std::to_string(r));
    }

    saHandle handle = nullptr;
    saResult result = -1;
};

// The parameter is the dialect name handed to the service's options.
class saEndToEnd : public ::testing::TestWithParam<const char*> {};

TEST_P(saEndToEnd, ServersGroupsAndUsersThroughTheReferenceService) {
    // Started with the parameter's dialect; every session below connects to this one service.
    testing::AdmindProcess service(testing::DialectOptions(GetParam()));
    {
        // Scoped so that the refused session is gone before the real one opens; a refused open
        // must leave the handle null.
        Session refused(service, "wrong password");
        EXPECT_NE(refused.result, SA_OK);
        EXPECT_EQ(refused.handle, nullptr);
    }
    Session s(service, service.AdminPassword());
    ASSERT_EQ(s.result, SA_OK);
    const saHandle h = s.handle;

    ASSERT_EQ(saServerCreate(h, W(u"Main Site"), W(u"")), SA_OK);
    // Creating the same server a second time must fail with SA_E_SERVER_ACTION.
    EXPECT_EQ(saServerCreate(h, W(u"Main Site"), W(u"")), SA_E_SERVER_ACTION);
    int32_t exists = 0;
    ASSERT_EQ(saServerExists(h, W(u"Main Site"), &exists), SA_OK);
    EXPECT_EQ(exists, 1);
    std::set<qvString> servers;
    saChar name[64];
    uint32_t id = 0;
    // The loop ends on the first result other than SA_OK; a set is used because only membership is
    // checked, not order.
    for (saResult r = saServerEnumFirst(h, name, 64, &id); r == SA_OK; r = saServerEnumNext(h, name, 64, &id))
        servers.insert(Text(name));
    EXPECT_TRUE(servers.count(u"Main Site"));
    ASSERT_EQ(saServerSetAttr(h, W(u"Main Site"), W(u"MaxConnects"), W(u"77")), SA_OK);
    saChar value[32];
    ASSERT_EQ(saServerGetAttr(h, W(u"Main Site"), W(u"MaxConnects"), value, 32), SA_OK);
    EXPECT_EQ(Text(value), u"77");
    // The test expects these arguments, one of which holds a '|', to be refused with
    // SA_E_ARGUMENT.
    EXPECT_EQ(saServerCreateDB(h, W(u"db"), W(u"sa"), W(u"p|w"), W(u"kavro")), SA_E_ARGUMENT);

    uint32_t groupId = 0;
    ASSERT_EQ(saGroupCreate(h, W(u"Main Site"), W(u"Ops"), &groupId), SA_OK);
    EXPECT_NE(groupId, 0u);
    // A duplicate group name gives SA_E_CREATE, a different code from the duplicate server above.
    EXPECT_EQ(saGroupCreate(h, W(u"Main Site"), W(u"Ops"), &groupId), SA_E_CREATE);
    ASSERT_EQ(saUserCreate(h, W(u"Main Site"), W(u"alice"), W(u"")), SA_OK);
    ASSERT_EQ(saUserCreate(h, W(u"Main Site"), W(u"bob"), W(u"")), SA_OK);
    // One call adds both users: saGroupAddUser splits the ';'-joined text into one name per field.
    ASSERT_EQ(saGroupAddUser(h, W(u"Main Site"), W(u"Ops"), W(u"alice;bob")), SA_OK);

    std::set<qvString> members;
    // Walks the members of Ops by name; exactly alice and bob must come back.
    for (saResult r = saGroupMembersFirst(h, W(u"Main Site"), W(u"Ops"), name, 64, &id); r == SA_OK;
         r = saGroupMembersNext(h, name, 64, &id))
        members.insert(Text(name));
    EXPECT_EQ(members, (std::set<qvString>{u"alice", u"bob"}));
    std::set<qvString> groups;
    for (saResult r = saGroupEnumFirst(h, W(u"Main Site"), name, 64, &id); r == SA_OK;
         r = saGroupEnumNext(h, name, 64, &id))
        groups.insert(Text(name));
    EXPECT_TRUE(groups.count(u"Ops"));

    saChar* text = nullptr;
    ASSERT_EQ(saUserGetGroups(h, W(u"Main Site"), W(u"alice"), &text), SA_OK);
    // The returned texts hold names between '|' marks, so each name is searched with its marks and
    // cannot match inside a longer name.
    EXPECT_NE(s.Take(text).find(u"|Ops|"), qvString::npos);
    ASSERT_EQ(saUserEnum(h, W(u"Main Site"), &text), SA_OK);
    const qvString users = s.Take(text);
    EXPECT_NE(users.find(u"|alice|"), qvString::npos);
    EXPECT_NE(users.find(u"|bob|"), qvString::npos);

    // A user's setting and password reach the service: a new session reads them back.
    ASSERT_EQ(saUserSetAttr(h, W(u"Main Site"), W(u"alice"), W(u"FullName"), W(u"Alice Adams")), SA_OK);
    ASSERT_EQ(saUserSetAttr(h, W(u"Main Site"), W(u"alice"), W(u"CreationDateTime"), W(u"n3w pass")), SA_OK);
    // Setting a value on a user that does not exist must fail with SA_E_COMMAND.
    EXPECT_EQ(saUserSetAttr(h, W(u"Main Site"), W(u"ghost"), W(u"FullName"), W(u"x")), SA_E_COMMAND);
    {
        // Opened while `s` is still open, so the service holds two sessions of the same
        // administrator at once.
        Session again(service, service.AdminPassword());
        ASSERT_EQ(again.result, SA_OK);
        EXPECT_EQ(again.UserAttr(u"alice", u"FullName"), u"Alice Adams");
        EXPECT_EQ(again.UserAttr(u"alice", u"CreationDateTime"), u"n3w pass");
        // Only checks that this value is not "0" after the writes above.
        EXPECT_NE(again.UserAttr(u"alice", u"PassChangeDate"), u"0");
    }

    // Cleanup runs user, group, then server; afterwards saServerExists must report 0.
    ASSERT_EQ(saUserDelete(h, W(u"Main Site"), W(u"bob")), SA_OK);
    ASSERT_EQ(saGroupDelete(h, W(u"Main Site"), W(u"Ops")), SA_OK);
    ASSERT_EQ(saServerDelete(h, W(u"Main Site")), SA_OK);
    ASSERT_EQ(saServerExists(h, W(u"Main Site"), &exists), SA_OK);
    EXPECT_EQ(exists, 0);
}

// Each test runs once with the "tab" dialect and once with "auto".
INSTANTIATE_TEST_SUITE_P(Dialects, saEndToEnd, ::testing::Values("tab", "auto"));

}  // namespace
}  // namespace qvx::test
#endif
