// QVXKavro end to end against the reference administration service (native builds only): every
// method and twin, the edge cases, the session document, reconnecting, a closed port, calls by
// name through IDispatch. A relay between object and service shows which commands an operation
// sent and stands in for a service that refuses a command.
#ifdef QVX_ADMIND_PATH

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "automation/QVXKavro.h"
#include "automation/qvxGuids.h"
#include "automation/testing/CommandProxy.h"
#include "foundation/qvEncoder.h"
#include "foundation/qvTokens.h"
#include "foundation/qvuSkinnyWide.h"
#include "params/fxServerParams.h"
#include "platform/NetStream.h"
#include "platform/testing/TemporaryRegistry.h"
#include "service/testing/AdmindProcess.h"

namespace qvx {
namespace {

// The settings' sealed values need a key; the tests bring their own, and their own registry.
const bool kEnvironment = [] {
    // Runs during static initialization, before any test: settings go to a temporary registry
    // store, and setenv with a last argument of 0 leaves an existing QVX_SECRET_KEY in place.
    testing::UseTemporaryRegistryStore();
    ::setenv("QVX_SECRET_KEY", "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff", 0);
    // The value only gives the static something to initialize; nothing in the file reads
    // kEnvironment.
    return true;
}();

// An input text.
class B {
public:
    // SysAllocString copies only up to the first null character, so this overload suits literals
    // without embedded nulls.
    B(const char16_t* text) : m_b(SysAllocString(reinterpret_cast<const OLECHAR*>(text))) {}
    // The length-counted copy keeps embedded null characters, which the refused-names test depends
    // on.
    B(const qvString& text)
        : m_b(SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.data()), static_cast<UINT>(text.size()))) {}
    // A B built inside a call's argument list is a temporary that lives to the end of the full
    // expression, so its BSTR stays valid for the whole method call.
    ~B() { SysFreeString(m_b); }
    // Copying is deleted so that no two B objects ever free the same BSTR.
    B(const B&) = delete;
    B& operator=(const B&) = delete;
    // The implicit conversion lets a B be passed wherever a BSTR parameter is expected.
    operator BSTR() const { return m_b; }

private:
    BSTR m_b;
};

// An output text: the method stores a new BSTR, which this frees.
class O {
public:
    O() = default;
    // Frees whatever the last method stored; SysFreeString does nothing for a null BSTR.
    ~O() { SysFreeString(m_b); }
    O(const O&) = delete;
    O& operator=(const O&) = delete;
    // Unary & is overloaded so that &out gives the method a BSTR* slot. It frees the earlier
    // result and clears it first, so one O can be reused across calls without leaking. A method
    // that stores nothing leaves null, which IsNull then detects.
    BSTR* operator&() {
        SysFreeString(m_b);
        m_b = nullptr;
        return &m_b;
    }
    // Used to preload a value and to check afterwards that a method left it untouched.
    BSTR* Keep() { return &m_b; }  // the pointer without clearing what it holds
    bool IsNull() const { return m_b == nullptr; }
    // A null result reads as "<null>" so a comparison with empty text still fails. SysStringLen
    // supplies the length, so embedded nulls survive.
    qvString Text() const {
        return m_b ? qvString(reinterpret_cast<const char16_t*>(m_b), SysStringLen(m_b)) : qvString(u"<null>");
    }

private:
    BSTR m_b = nullptr;
};

// Owns one IQVXKavro reference for the life of a test scope.
class Kavro {
public:
    // Uses EXPECT rather than ASSERT because this is a constructor; a failed creation is reported
    // and the test goes on.
    Kavro() { EXPECT_EQ(CreateQVXKavro(nullptr, IID_IQVXKavro, reinterpret_cast<void**>(&m_p)), S_OK); }
    ~Kavro() {
        // Released only when creation gave a pointer.
        if (m_p) m_p->Release();
    }
    Kavro(const Kavro&) = delete;
    Kavro& operator=(const Kavro&) = delete;
    // Lets tests write o->Method(...) straight on the interface.
    IQVXKavro* operator->() const { return m_p; }
    IQVXKavro* get() const { return m_p; }

private:
    IQVXKavro* m_p = nullptr;
};

qvString Wide(const std::string& text) { return WidenAscii(text); }

// The service options shared by every service in the file; the session-timeout test appends to a
// copy.
testing::AdmindOptions Options() {
    testing::AdmindOptions options;
    options.extraArgs = {"--max-sessions", "1000"};  // every object logs in anew; none logs out
    return options;
}

// The four B temporaries live until QVX_Connect returns; the port goes as a number, not text.
HRESULT Connect(Kavro& o, const std::string& host, std::uint16_t port, const std::string& user,
                const std::string& password) {
    return o->QVX_Connect(B(Wide(host)), port, B(Wide(user)), B(Wide(password)));
}
// Takes host, port and admin credentials from the running service.
HRESULT Connect(Kavro& o, testing::AdmindProcess& service) {
    return Connect(o, service.Host(), service.Port(), service.AdminUser(), service.AdminPassword());
}

// A failed QVX_GetErrStr is recorded as a test failure, but the text, possibly "<null>", is still
// returned for comparison.
qvString ErrStr(Kavro& o, LONG code) {
    O text;
    EXPECT_EQ(o->QVX_GetErrStr(code, &text), S_OK);
    return text.Text();
}

// Counts the requests of one command word in what the relay saw.
int CountCommand(const std::vector<std::string>& requests, const std::string& word) {
    // A request counts once if the word occurs anywhere in it, however often it appears.
    int n = 0;
    for (const auto& r : requests)
        if (r.find(word) != std::string::npos) ++n;
    return n;
}

// The whole suite shares one service. Each test gets a new object that is already connected. Tests
// use distinct server names and delete what they create, so the shared service does not carry
// state from one test into the next.
class ObjectService : public ::testing::Test {
protected:
    // Created once per suite and deleted in TearDownTestSuite.
    static void SetUpTestSuite() { s_service = new testing::AdmindProcess(Options()); }
    static void TearDownTestSuite() {
        delete s_service;
        s_service = nullptr;
    }
    // ASSERT here means a failed login skips the test body.
    void SetUp() override { ASSERT_EQ(Connect(o, *s_service), S_OK); }

    static testing::AdmindProcess* s_service;
    Kavro o;
};
testing::AdmindProcess* ObjectService::s_service = nullptr;

// Covers server creation, listing, settings, start, stop, restart and deletion, plus the codes for
// duplicate and missing servers.
TEST_F(ObjectService, Servers) {
    EXPECT_EQ(o->SVR_Create(B(u"Alpha"), B(u"10.1.2.3"), 2121, B(u"D:\\ftp\\alpha"), 0), S_OK);
    // A second create with the same name gives 5002, even with all-empty values.
    EXPECT_EQ(o->SVR_Create(B(u"Alpha"), B(u""), 0, B(u""), 0), 5002);
    O list;
    ASSERT_EQ(o->SVR_Enum(&list), S_OK);
    // The search includes both bars so that a name merely containing "Alpha" cannot match.
    EXPECT_NE(list.Text().find(u"|Alpha|"), qvString::npos) << WideToAnsi(list.Text());
    // The server list has a bar at both ends, unlike the user and member lists, which end with one
    // but do not start with one.
    EXPECT_EQ(list.Text().front(), u'|');
    EXPECT_EQ(list.Text().back(), u'|');

    // The caller's address, port and data folder reach the new server's settings.
    struct Expect {
        const char16_t* key;
        qvString value;
    };
    // The user and temp folders come from the base folder: "D:\ftp\alpha" gives "D:\ftp\alpha\"
    // and "D:\ftp\alpha\tmp\". The numeric port 2121 reads back as the text "2121".
    const Expect created[] = {{u"ServerName", u"Alpha"}, {u"Host", u"10.1.2.3"}, {u"Port", u"2121"},
                              {u"BaseDataDir", u"D:\\ftp\\alpha"}, {u"UserDataDir", u"D:\\ftp\\alpha\\"},
                              {u"TempDataDir", u"D:\\ftp\\alpha\\tmp\\"}};
    for (const auto& e : created) {
        O value;
        // The key name is streamed so that a failure shows which setting differed.
        EXPECT_EQ(o->SVR_GetAttr(B(u"Alpha"), B(e.key), &value), S_OK) << WideToAnsi(e.key);
        EXPECT_EQ(value.Text(), e.value);
    }
    EXPECT_EQ(o->SVR_SetAttr(B(u"Alpha"), B(u"Port"), B(u"2222")), S_OK);
    O port;
    EXPECT_EQ(o->SVR_GetAttr(B(u"Alpha"), B(u"Port"), &port), S_OK);
    EXPECT_EQ(port.Text(), u"2222");
    O missing;
    // An unknown server setting gives 5007, and the output is left null.
    EXPECT_EQ(o->SVR_GetAttr(B(u"Alpha"), B(u"NoSuchKey"), &missing), 5007);
    EXPECT_TRUE(missing.IsNull());

    EXPECT_EQ(o->SVR_Start(B(u"Alpha")), S_OK);
    EXPECT_EQ(o->SVR_Stop(B(u"Alpha")), S_OK);
    EXPECT_EQ(o->SVR_Restart(B(u"Alpha")), S_OK);
    EXPECT_EQ(o->SVR_Delete(B(u"Alpha")), S_OK);
    // Deleting twice shows the first delete really removed the server: the second gives 5001.
    EXPECT_EQ(o->SVR_Delete(B(u"Alpha")), 5001);
    // The error text has the form "Error: <code>, <message>".
    EXPECT_EQ(ErrStr(o, 5001), u"Error: 5001, The server does not exist or could not be checked.");
}

// Empty host, port 0 and an empty folder keep the new server's defaults, for example port "21".
// Host is only checked for S_OK.
TEST_F(ObjectService, DefaultsKeptForEmptyCreationValues) {
    ASSERT_EQ(o->SVR_Create(B(u"Plain"), B(u""), 0, B(u""), 0), S_OK);
    O port, host;
    EXPECT_EQ(o->SVR_GetAttr(B(u"Plain"), B(u"Port"), &port), S_OK);
    EXPECT_EQ(port.Text(), u"21");
    EXPECT_EQ(o->SVR_GetAttr(B(u"Plain"), B(u"Host"), &host), S_OK);
    EXPECT_EQ(o->SVR_Delete(B(u"Plain")), S_OK);
}

TEST_F(ObjectService, GroupsAndMembers) {
    ASSERT_EQ(o->SVR_Create(B(u"Beta"), B(u""), 0, B(u""), 0), S_OK);
    O groups;
    ASSERT_EQ(o->GRP_Enum(B(u"Beta"), &groups), S_OK);
    // A new server starts with the single group Everyone.
    EXPECT_EQ(groups.Text(), u"|Everyone|");
    EXPECT_EQ(o->GRP_Create(B(u"Beta"), B(u"Admins")), S_OK);
    // A duplicate group gives 5006, the same code as a duplicate user.
    EXPECT_EQ(o->GRP_Create(B(u"Beta"), B(u"Admins")), 5006);
    ASSERT_EQ(o->GRP_Enum(B(u"Beta"), &groups), S_OK);
    // Groups are listed in creation order, with Everyone first.
    EXPECT_EQ(groups.Text(), u"|Everyone|Admins|");

    O members;
    ASSERT_EQ(o->GRP_GetMembers(B(u"Beta"), B(u"Admins"), &members), S_OK);
    EXPECT_EQ(members.Text(), u"");  // an empty group: the empty text

    ASSERT_EQ(o->USR_Create(B(u"Beta"), B(u"alice"), B(u"pw-a")), S_OK);
    ASSERT_EQ(o->USR_Create(B(u"Beta"), B(u"bob"), B(u"pw-b")), S_OK);
    O bobId;
    // Ids are read as text so they can be put straight into a member list.
    ASSERT_EQ(o->USR_GetAttr(B(u"Beta"), B(u"bob"), B(u"UserId"), &bobId), S_OK);
    O aliceId;
    ASSERT_EQ(o->USR_GetAttr(B(u"Beta"), B(u"alice"), B(u"UserId"), &aliceId), S_OK);

    // Names become ids; ids stay.
    ASSERT_EQ(o->GRP_SetMembers(B(u"Beta"), B(u"Admins"), B(u"alice|" + bobId.Text())), S_OK);
    O raw;
    // GroupName reads back the name as given.
    ASSERT_EQ(o->GRP_GetAttr(B(u"Beta"), B(u"Admins"), B(u"GroupName"), &raw), S_OK);
    EXPECT_EQ(raw.Text(), u"Admins");
    ASSERT_EQ(o->GRP_GetMembers(B(u"Beta"), B(u"Admins"), &members), S_OK);
    // Members read back as user names, in joining order, each followed by a bar, with no leading
    // bar.
    EXPECT_EQ(members.Text(), u"alice|bob|");
    O viaAttr;
    // Lower-case "members" reads the same text as GRP_GetMembers; keys match without regard to
    // case.
    ASSERT_EQ(o->GRP_GetAttr(B(u"Beta"), B(u"Admins"), B(u"members"), &viaAttr), S_OK);
    EXPECT_EQ(viaAttr.Text(), members.Text());

    // "Members" through the setter; an unknown name stays as it was (and names nobody).
    ASSERT_EQ(o->GRP_SetAttr(B(u"Beta"), B(u"Admins"), B(u"Members"), B(u"|bob|")), S_OK);
    // The empty entries from the leading and trailing bars add nobody. The call replaces the whole
    // set, so alice is gone and only "bob|" remains.
    ASSERT_EQ(o->GRP_GetMembers(B(u"Beta"), B(u"Admins"), &members), S_OK);
    EXPECT_EQ(members.Text(), u"bob|");

    // A group setting by name.
    ASSERT_EQ(o->GRP_SetAttr(B(u"Beta"), B(u"Admins"), B(u"HomeDir"), B(u"D:\\admins")), S_OK);
    O home;
    // A value set under "HomeDir" reads back under "homedir".
    ASSERT_EQ(o->GRP_GetAttr(B(u"Beta"), B(u"Admins"), B(u"homedir"), &home), S_OK);
    EXPECT_EQ(home.Text(), u"D:\\admins");

    EXPECT_EQ(o->GRP_Delete(B(u"Beta"), B(u"Admins")), S_OK);
    // Deleting an absent group gives 5005; enumerating the groups of an unknown server gives 5001.
    EXPECT_EQ(o->GRP_Delete(B(u"Beta"), B(u"Admins")), 5005);
    EXPECT_EQ(o->GRP_Enum(B(u"NoSuchServer"), &groups), 5001);
    EXPECT_EQ(o->SVR_Delete(B(u"Beta")), S_OK);
}

// Covers user creation, listing, settings and membership, seen from the user's side and from the
// group's.
TEST_F(ObjectService, UsersAndMembership) {
    ASSERT_EQ(o->SVR_Create(B(u"Gamma"), B(u""), 0, B(u""), 0), S_OK);
    O users;
    ASSERT_EQ(o->USR_Enum(B(u"Gamma"), &users), S_OK);
    // A server with no users gives the empty text, with no bars at all.
    EXPECT_EQ(users.Text(), u"");
    ASSERT_EQ(o->USR_Create(B(u"Gamma"), B(u"carol"), B(u"s3cret")), S_OK);
    EXPECT_EQ(o->USR_Create(B(u"Gamma"), B(u"carol"), B(u"other")), 5006);
    ASSERT_EQ(o->USR_Create(B(u"Gamma"), B(u"dave"), B(u"pw")), S_OK);
    ASSERT_EQ(o->USR_Enum(B(u"Gamma"), &users), S_OK);
    // Users are listed in creation order, each followed by a bar.
    EXPECT_EQ(users.Text(), u"carol|dave|");

    O name, password, none;
    ASSERT_EQ(o->USR_GetAttr(B(u"Gamma"), B(u"carol"), B(u"Username"), &name), S_OK);
    EXPECT_EQ(name.Text(), u"carol");
    ASSERT_EQ(o->USR_GetAttr(B(u"Gamma"), B(u"carol"), B(u"creationdatetime"), &password), S_OK);
    EXPECT_EQ(password.Text(), u"s3cret");
    // An unknown user setting gives 5007, as it does for servers.
    EXPECT_EQ(o->USR_GetAttr(B(u"Gamma"), B(u"carol"), B(u"NoSuchKey"), &none), 5007);

    ASSERT_EQ(o->GRP_Create(B(u"Gamma"), B(u"Admins")), S_OK);
    O admins;
    // The group id is read so the expected Membership text can be built.
    ASSERT_EQ(o->GRP_GetAttr(B(u"Gamma"), B(u"Admins"), B(u"GroupId"), &admins), S_OK);
    ASSERT_EQ(o->USR_SetAttr(B(u"Gamma"), B(u"carol"), B(u"Membership"), B(u"Admins")), S_OK);
    O membership;
    // The key is matched in upper case too.
    ASSERT_EQ(o->USR_GetAttr(B(u"Gamma"), B(u"carol"), B(u"MEMBERSHIP"), &membership), S_OK);
    // Membership lists id, name pairs, each followed by a bar, starting with Everyone as id 1.
    // Were Admins' id 2, the text would be "1|Everyone|2|Admins|".
    EXPECT_EQ(membership.Text(), u"1|Everyone|" + admins.Text() + u"|Admins|");
    O members;
    ASSERT_EQ(o->GRP_GetMembers(B(u"Gamma"), B(u"Admins"), &members), S_OK);
    // Joining through the user's Membership shows up in the group's member list.
    EXPECT_EQ(members.Text(), u"carol|");

    // A group that cannot take the user: the others are still joined, and the failure is told.
    ASSERT_EQ(o->USR_SetAttr(B(u"Gamma"), B(u"dave"), B(u"Membership"), B(u"NoSuchGroup|Admins")), 5007);
    ASSERT_EQ(o->GRP_GetMembers(B(u"Gamma"), B(u"Admins"), &members), S_OK);
    // dave joined Admins even though the call returned 5007, and he comes after carol.
    EXPECT_EQ(members.Text(), u"carol|dave|");

    EXPECT_EQ(o->USR_SetAttr(B(u"Gamma"), B(u"carol"), B(u"HomeDir"), B(u"D:\\carol")), S_OK);
    O home;
    EXPECT_EQ(o->USR_GetAttr(B(u"Gamma"), B(u"carol"), B(u"HomeDir"), &home), S_OK);
    EXPECT_EQ(home.Text(), u"D:\\carol");

    EXPECT_EQ(o->USR_Delete(B(u"Gamma"), B(u"carol")), S_OK);
    // A second delete of the same user gives 5003; so does a setting read for an unknown user.
    EXPECT_EQ(o->USR_Delete(B(u"Gamma"), B(u"carol")), 5003);
    EXPECT_EQ(o->USR_GetAttr(B(u"Gamma"), B(u"nobody"), B(u"Membership"), &membership), 5003);
    EXPECT_EQ(o->SVR_Delete(B(u"Gamma")), S_OK);
}

// The document, built here independently from the raw statistics of the same service.
qvString Decode(const qvString& text) {
    qvString clean;
    for (char16_t c : text)
        if (c != u'\r' && c != u'\n') clean.push_back(c);
    qvEncoder encoder;
    std::size_t length = 0;
    const std::uint8_t* bytes = encoder.Base64Decode(clean, length);
    // The decoded bytes are taken as ANSI text of exactly the decoded length.
    return bytes ? AnsiToWide(std::string(reinterpret_cast<const char*>(bytes), length)) : qvString();
}

// Builds the expected session document from the service's raw statistics and compares it with the
// object's whole document.
TEST_F(ObjectService, SessionDocument) {
    ASSERT_EQ(o->SVR_Create(B(u"Delta"), B(u""), 0, B(u""), 0), S_OK);
    O none;
    ASSERT_EQ(o->SVR_GetSessions(B(u"Delta"), &none), S_OK);
    // With no sessions, the document is the declaration line, the opening tag and the closing tag,
    // each ended by CR LF.
    EXPECT_EQ(none.Text(), u"<?xml version=\"1.0\" encoding=\"iso-8859-1\" ?>\r\n<SessionList>\r\n</SessionList>\r\n");

    const std::string data = s_service->DataFile();
    // Sessions are added through the service's own command line against its data file; exit code 0
    // means the add took effect.
    ASSERT_EQ(s_service->Run({"sessions", "add", "--data", data, "--server", "Delta", "--user", "eve",
                              "--ip", "10.0.0.9", "--session-id", "S1", "--upload-count", "3"}),
              0);
    // The user name holds markup and an entity, to check escaping: its "&amp;" must come out as
    // "&amp;amp;".
    ASSERT_EQ(s_service->Run({"sessions", "add", "--data", data, "--server", "Delta", "--user",
                              "<b>x</b>&amp;", "--session-id", "S2"}),
              0);
    O doc;
    ASSERT_EQ(o->SVR_GetSessions(B(u"Delta"), &doc), S_OK);
    const qvString text = doc.Text();

    // Every line of the expected document from the decoded records.
    qvString expected = u"<?xml version=\"1.0\" encoding=\"iso-8859-1\" ?>\r\n<SessionList>\r\n";
    std::vector<qvString> records;
    {
        // The raw statistics as the service sends them, through a separate session of our own.
        saHandle session = nullptr;
        // A separate session of the test's own reads the raw statistics, leaving the object's
        // session untouched.
        const qvString address = Wide(s_service->Address());
        ASSERT_EQ(saOpenRemoteHttpSessionEx(&session, reinterpret_cast<const saChar*>(address.c_str()),
                                            reinterpret_cast<const saChar*>(Wide(s_service->AdminUser()).c_str()),
                                            reinterpret_cast<const saChar*>(Wide(s_service->AdminPassword()).c_str()),
                                            30),
                  0);
        saChar* raw = nullptr;
        // The library allocates raw; it is copied and decoded first, then freed with saFree.
        ASSERT_EQ(saServerGetSessionStats(session, reinterpret_cast<const saChar*>(u"Delta"), &raw), 0);
        // The outer layer decodes to bar-separated entries, and each entry is itself base64.
        const qvString list = Decode(qvString(reinterpret_cast<const char16_t*>(raw)));
        saFree(raw);
        saHelpCloseHttpSession(session);
        qvTokens tokens;
        const int n = tokens.Split(qvStringView(list), u"|");
        // Empty tokens, such as those around the leading or trailing bars, are skipped.
        for (int i = 0; i < n; ++i)
            if (!tokens.GetToken(i).empty()) records.push_back(Decode(qvString(tokens.GetToken(i))));
    }
    // Exactly the two sessions added above must be present.
    ASSERT_EQ(records.size(), 2u);
    for (const qvString& record : records) {
        expected += u"<session>";
        qvTokens fields;
        const int n = fields.Split(qvStringView(record), u"\t");
        // A record is tab-separated: field 0 is skipped and the rest are name, value pairs. For
        // example, "…\tUsername\teve\tSessionId\tS1" yields <Username>eve</Username> and
        // <SessionId>S1</SessionId>, each on its own line.
        for (int k = 1; k < n; k += 2) {
            const qvString name(fields.GetToken(k));
            qvString value(fields.GetToken(k + 1));
            qvString escaped;
            // Only &, < and > are escaped; each character is handled once, so an ampersand
            // produced by escaping is never escaped again.
            for (char16_t c : value) {
                if (c == u'&') escaped += u"&amp;";
                else if (c == u'<') escaped += u"&lt;";
                else if (c == u'>') escaped += u"&gt;";
                else escaped += c;
            }
            expected += u"<" + name + u">" + escaped + u"</" + name + u">\r\n";
        }
        expected += u"</session>\r\n";
    }
    expected += u"</SessionList>\r\n";
    // The whole text must match, including the order of sessions and of fields within each.
    EXPECT_EQ(text, expected);
    EXPECT_NE(text.find(u"<session><StartTime>"), qvString::npos);
    EXPECT_NE(text.find(u"<Username>eve</Username>\r\n"), qvString::npos);
    EXPECT_NE(text.find(u"<Username>&lt;b&gt;x&lt;/b&gt;&amp;amp;</Username>\r\n"), qvString::npos);
    EXPECT_NE(text.find(u"<SessionId>S1</SessionId>\r\n"), qvString::npos);
    // No raw markup from the crafted user name survives in the document.
    EXPECT_EQ(text.find(u"<b>"), qvString::npos);

    O missing;
    EXPECT_EQ(o->SVR_GetSessions(B(u"NoSuchServer"), &missing), 5001);
    EXPECT_EQ(o->SVR_Delete(B(u"Delta")), S_OK);
}

// Each twin returns 0 and puts its plain namesake's code into lError.
TEST_F(ObjectService, Twins) {
    ASSERT_EQ(o->SVR_Create(B(u"Twin"), B(u""), 0, B(u""), 0), S_OK);
    // e is reset to -1 before each case, so a twin that never writes lError is caught.
    LONG e = -1;
    struct Case {
        const char* name;
        std::function<HRESULT(LONG*)> twin;
        LONG expected;
    };
    // The outputs outlive the cases because the lambdas capture them by reference. t1 is used
    // twice, and & frees the first list before the second call.
    O t1, t2, t3, t4, t5, t6, t7;
    // Cases run in order and build on one another: "Twin" already exists (5002), G and u1 are made
    // before membership is set, the deletes run in reverse, and the object disconnects before the
    // final failing connect.
    const Case cases[] = {
        {"SVR_Create2", [&](LONG* p) { return o->SVR_Create2(B(u"Twin"), B(u""), 0, B(u""), 0, p); }, 5002},
        {"SVR_Enum2", [&](LONG* p) { return o->SVR_Enum2(&t1, p); }, 0},
        {"SVR_Start2", [&](LONG* p) { return o->SVR_Start2(B(u"Twin"), p); }, 0},
        {"SVR_Stop2", [&](LONG* p) { return o->SVR_Stop2(B(u"Twin"), p); }, 0},
        {"SVR_Restart2", [&](LONG* p) { return o->SVR_Restart2(B(u"Twin"), p); }, 0},
        {"SVR_GetAttr2", [&](LONG* p) { return o->SVR_GetAttr2(B(u"Twin"), B(u"Port"), &t2, p); }, 0},
        {"SVR_SetAttr2", [&](LONG* p) { return o->SVR_SetAttr2(B(u"Twin"), B(u"Port"), B(u"2100"), p); }, 0},
        {"GRP_Create2", [&](LONG* p) { return o->GRP_Create2(B(u"Twin"), B(u"G"), p); }, 0},
        {"GRP_Enum2", [&](LONG* p) { return o->GRP_Enum2(B(u"Twin"), &t3, p); }, 0},
        {"USR_Create2", [&](LONG* p) { return o->USR_Create2(B(u"Twin"), B(u"u1"), B(u"pw"), p); }, 0},
        {"GRP_SetMembers2", [&](LONG* p) { return o->GRP_SetMembers2(B(u"Twin"), B(u"G"), B(u"u1"), p); }, 0},
        {"GRP_GetMembers2", [&](LONG* p) { return o->GRP_GetMembers2(B(u"Twin"), B(u"G"), &t4, p); }, 0},
        {"GRP_SetAttr2",
         [&](LONG* p) { return o->GRP_SetAttr2(B(u"Twin"), B(u"G"), B(u"HomeDir"), B(u"D:\\g"), p); }, 0},
        {"GRP_GetAttr2", [&](LONG* p) { return o->GRP_GetAttr2(B(u"Twin"), B(u"G"), B(u"HomeDir"), &t5, p); }, 0},
        {"USR_Enum2", [&](LONG* p) { return o->USR_Enum2(B(u"Twin"), &t6, p); }, 0},
        {"USR_SetAttr2",
         [&](LONG* p) { return o->USR_SetAttr2(B(u"Twin"), B(u"u1"), B(u"Membership"), B(u"G"), p); }, 0},
        {"USR_GetAttr2",
         [&](LONG* p) { return o->USR_GetAttr2(B(u"Twin"), B(u"u1"), B(u"NoSuchKey"), &t7, p); }, 5007},
        {"SVR_GetSessions2", [&](LONG* p) { return o->SVR_GetSessions2(B(u"Twin"), &t1, p); }, 0},
        {"USR_Delete2", [&](LONG* p) { return o->USR_Delete2(B(u"Twin"), B(u"u1"), p); }, 0},
        {"GRP_Delete2", [&](LONG* p) { return o->GRP_Delete2(B(u"Twin"), B(u"G"), p); }, 0},
        {"SVR_Delete2", [&](LONG* p) { return o->SVR_Delete2(B(u"Twin"), p); }, 0},
        {"SVR_Delete2 again", [&](LONG* p) { return o->SVR_Delete2(B(u"Twin"), p); }, 5001},
        {"QVX_Disconnect2", [&](LONG* p) { return o->QVX_Disconnect2(p); }, 0},
        {"QVX_Connect2",
         [&](LONG* p) {
             // After the disconnect, a wrong password makes the login fail: lError gets 1304 while
             // the twin itself still returns S_OK.
             return o->QVX_Connect2(B(Wide(s_service->Host())), s_service->Port(), B(Wide(s_service->AdminUser())),
                                    B(u"wrong password"), p);
         },
         1304},
    };
    for (const auto& c : cases) {
        e = -1;
        // The case name is streamed so that a failure names the twin.
        EXPECT_EQ(c.twin(&e), S_OK) << c.name;
        EXPECT_EQ(e, c.expected) << c.name;
    }
    // Port reads "21" because SVR_GetAttr2 ran before SVR_SetAttr2 changed it to 2100.
    EXPECT_EQ(t2.Text(), u"21");
    EXPECT_EQ(t3.Text(), u"|Everyone|G|");
    EXPECT_EQ(t4.Text(), u"u1|");
    EXPECT_EQ(t5.Text(), u"D:\\g");
    EXPECT_EQ(t6.Text(), u"u1|");
}

// The edge cases of the object's state and codes, one row each.
TEST_F(ObjectService, EdgeCases) {
    struct Row {
        const char* what;
        std::function<HRESULT()> act;
        HRESULT expected;
    };
    // fresh is never connected; other connects to the suite's service.
    Kavro fresh, other;
    ASSERT_EQ(Connect(other, *s_service), S_OK);
    O out;
    const Row rows[] = {
        {"never connected: a method logs in with empty values", [&] { return fresh->SVR_Enum(&out); }, 1304},
        {"never connected: GRP_ too", [&] { return fresh->GRP_Create(B(u"x"), B(u"y")); }, 1304},
        {"disconnect when not connected", [&] { return fresh->QVX_Disconnect(); }, 0},
        {"connect on a connected object sends nothing, whatever the host",
         [&] { return Connect(other, "192.0.2.1", 1, "x", "y"); }, 0},
        {"... and the object stays usable", [&] { return other->SVR_Enum(&out); }, 0},
        {"delete a missing server", [&] { return o->SVR_Delete(B(u"Nope")); }, 5001},
        {"start a missing server", [&] { return o->SVR_Start(B(u"Nope")); }, 5001},
        {"stop a missing server", [&] { return o->SVR_Stop(B(u"Nope")); }, 5001},
        {"restart a missing server", [&] { return o->SVR_Restart(B(u"Nope")); }, 5001},
        {"a user of a missing server", [&] { return o->USR_Create(B(u"Nope"), B(u"u"), B(u"p")); }, 5001},
        {"create an existing server", [&] { return o->SVR_Create(B(u"Local Administration Server"), B(u""), 0,
                                                                  B(u""), 0); }, 5002},
        {"disconnect", [&] { return o->QVX_Disconnect(); }, 0},
        {"after disconnect, a method logs in again", [&] { return o->SVR_Enum(&out); }, 0},
        {"error text of 0", [&] { return ErrStr(o, 0) == u"The operation completed successfully." ? 0 : 1; }, 0},
    };
    // Each row's description is streamed with its failure.
    for (const auto& row : rows) EXPECT_EQ(row.act(), row.expected) << row.what;
    EXPECT_EQ(ErrStr(o, 1304), u"Error: 1304, Connecting to the administration service failed.");
}

// Unlike SVR_GetAttr's 5007, an unknown group setting returns S_OK and does not touch the output.
TEST_F(ObjectService, GroupAttrUnknownLeavesTheOutput) {
    O out;
    // Stored with Keep rather than &, so the preloaded text is not freed; out frees it at the end
    // of the test.
    BSTR before = SysAllocString(reinterpret_cast<const OLECHAR*>(u"before"));
    *out.Keep() = before;
    EXPECT_EQ(o->GRP_GetAttr(B(u"Local Administration Server"), B(u"Everyone"), B(u"NoSuchSetting"), out.Keep()), S_OK);
    // The output slot must still hold the very same pointer.
    EXPECT_EQ(*out.Keep(), before);
}

TEST(ObjectServiceAlone, ClosedPortGives1304) {
    platform::NetListener listener;
    // Port 0 lets the system pick a free loopback port, which the test then closes.
    ASSERT_EQ(listener.ListenLoopback(0), platform::NetError::None);
    const std::uint16_t port = listener.Port();
    listener.Close();  // nothing listens there now
    Kavro o;
    // A refused connection gives 1304 straight from QVX_Connect.
    EXPECT_EQ(Connect(o, "127.0.0.1", port, "admin", "pw"), 1304);
    EXPECT_EQ(ErrStr(o, 1304), u"Error: 1304, Connecting to the administration service failed.");
    O list;
    EXPECT_EQ(o->SVR_Enum(&list), 1304);  // and every later operation tries again
    // The failed call leaves the output null.
    EXPECT_TRUE(list.IsNull());
}

TEST(ObjectServiceAlone, ReconnectsAfterDisconnectAndRelease) {
    testing::AdmindProcess service(Options());
    // The relay forwards to the service and records each request; the object connects to the
    // relay's port instead of the service's.
    test::CommandProxy relay(service.Host(), service.Port());
    // A snapshot taken before the object exists, to compare with once it has been released.
    const auto liveBefore = fxServerParams::LiveServerCount();
    {
        Kavro o;
        ASSERT_EQ(Connect(o, "127.0.0.1", relay.Port(), service.AdminUser(), service.AdminPassword()), S_OK);
        // Connecting sends exactly one login.
        EXPECT_EQ(CountCommand(relay.Requests(), "LOGIN"), 1);
        O list;
        ASSERT_EQ(o->SVR_Enum(&list), S_OK);
        // A fresh service holds only its one built-in server.
        EXPECT_EQ(list.Text(), u"|Local Administration Server|");
        EXPECT_EQ(o->QVX_Disconnect(), S_OK);
        // The count is taken after the first disconnect, so the check below covers only the second
        // one.
        const std::size_t sent = relay.Count();
        EXPECT_EQ(o->QVX_Disconnect(), S_OK);
        EXPECT_EQ(relay.Count(), sent);  // closing sends nothing
        ASSERT_EQ(o->SVR_Enum(&list), S_OK);
        // The method after the disconnect logs in again, making two logins in all.
        EXPECT_EQ(CountCommand(relay.Requests(), "LOGIN"), 2);
        EXPECT_GT(fxServerParams::LiveServerCount(), liveBefore);
        // Released while connected: the session, with its cached settings, goes with the object.
    }
    // Releasing the object brings the count back to the snapshot.
    EXPECT_EQ(fxServerParams::LiveServerCount(), liveBefore);
}

// For each call on a missing server, exactly one request reaches the relay, and it holds EXISTS.
// This covers group and user calls as well as server calls.
TEST(ObjectServiceAlone, MissingServerSendsOnlyTheCheck) {
    testing::AdmindProcess service(Options());
    test::CommandProxy relay(service.Host(), service.Port());
    Kavro o;
    ASSERT_EQ(Connect(o, "127.0.0.1", relay.Port(), service.AdminUser(), service.AdminPassword()), S_OK);
    const std::vector<std::function<HRESULT()>> calls = {
        [&] { return o->SVR_Delete(B(u"Nope")); }, [&] { return o->SVR_Start(B(u"Nope")); },
        [&] { return o->SVR_Stop(B(u"Nope")); }, [&] { return o->SVR_Restart(B(u"Nope")); },
        [&] { return o->GRP_Create(B(u"Nope"), B(u"g")); }, [&] { return o->USR_Delete(B(u"Nope"), B(u"u")); }};
    for (const auto& call : calls) {
        const std::size_t before = relay.Count();
        EXPECT_EQ(call(), 5001);
        const auto requests = relay.Requests();
        ASSERT_EQ(requests.size(), before + 1);
        EXPECT_NE(requests.back().find("EXISTS"), std::string::npos);
    }
}

// A service that refuses a command: the relay drops the request, as a failed command.
TEST(ObjectServiceAlone, RefusalsAreReported) {
    testing::AdmindProcess service(Options());
    test::CommandProxy relay(service.Host(), service.Port());
    Kavro o;
    ASSERT_EQ(Connect(o, "127.0.0.1", relay.Port(), service.AdminUser(), service.AdminPassword()), S_OK);
    // The server and group are created before any request is dropped.
    ASSERT_EQ(o->SVR_Create(B(u"Epsilon"), B(u""), 0, B(u""), 0), S_OK);
    ASSERT_EQ(o->GRP_Create(B(u"Epsilon"), B(u"G")), S_OK);
    struct Row {
        const char* what;
        const char* word;  // the request to drop
        std::function<HRESULT()> act;
        HRESULT expected;
    };
    O out;
    // Refused start, restart and stop each have their own code (5008, 5009, 5010). A refused list
    // gives 5001, like a missing server. A refused statistics call passes the library's own code,
    // 1012, through.
    const Row rows[] = {
        {"start refused", "START", [&] { return o->SVR_Start(B(u"Epsilon")); }, 5008},
        {"restart refused", "RESTART", [&] { return o->SVR_Restart(B(u"Epsilon")); }, 5009},
        {"stop refused", "STOP", [&] { return o->SVR_Stop(B(u"Epsilon")); }, 5010},
        {"server list refused", "ENUM", [&] { return o->SVR_Enum(&out); }, 5001},
        {"group list refused", "USERLIST", [&] { return o->GRP_Enum(B(u"Epsilon"), &out); }, 5001},
        {"member list refused", "USERLIST", [&] { return o->GRP_GetMembers(B(u"Epsilon"), B(u"G"), &out); }, 5001},
        {"statistics refused: the API code itself", "GSSTAT", [&] { return o->SVR_GetSessions(B(u"Epsilon"), &out); },
         1012},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(o->QVX_Disconnect(), S_OK);  // each row on a new login
        // The predicate keeps its own copy of the word, since the relay holds it beyond this
        // statement.
        const std::string word = row.word;
        relay.DropWhen([word](const std::string& request) {
            // START also occurs inside RESTART, so the START predicate excludes requests holding
            // RESTART and drops only the start command.
            if (word == "START") return request.find("START") != std::string::npos &&
                                        request.find("RESTART") == std::string::npos;
            return request.find(word) != std::string::npos;
        });
        EXPECT_EQ(row.act(), row.expected) << row.what;
        // Cleared so that the next row's disconnect and login go through.
        relay.DropWhen(nullptr);
    }
}

// A user whose name holds ";" joins a group as itself, not as the users its name splits into.
TEST_F(ObjectService, MembershipOfANameWithASemicolon) {
    ASSERT_EQ(o->SVR_Create(B(u"Semi"), B(u""), 0, B(u""), 0), S_OK);
    ASSERT_EQ(o->GRP_Create(B(u"Semi"), B(u"G")), S_OK);
    // Both parts of the combined name exist as users in their own right.
    for (const char16_t* user : {u"alice", u"mallory", u"alice;mallory"})
        ASSERT_EQ(o->USR_Create(B(u"Semi"), B(user), B(u"pw")), S_OK);
    ASSERT_EQ(o->USR_SetAttr(B(u"Semi"), B(u"alice;mallory"), B(u"Membership"), B(u"G")), S_OK);
    O members;
    ASSERT_EQ(o->GRP_GetMembers(B(u"Semi"), B(u"G"), &members), S_OK);
    // Only the combined name is a member: neither alice nor mallory joined.
    EXPECT_EQ(members.Text(), u"alice;mallory|");
    EXPECT_EQ(o->SVR_Delete(B(u"Semi")), S_OK);
}

// A member entry is a user's number only when it is all digits; a name that names no user fails
// the call, and the group keeps the members it had.
TEST_F(ObjectService, SetMembersTakesNamesAndNumbersApart) {
    ASSERT_EQ(o->SVR_Create(B(u"Digits"), B(u""), 0, B(u""), 0), S_OK);
    ASSERT_EQ(o->GRP_Create(B(u"Digits"), B(u"G")), S_OK);
    // "100days" begins with digits and "7" is all digits; both are users.
    for (const char16_t* user : {u"alice", u"100days", u"7"})
        ASSERT_EQ(o->USR_Create(B(u"Digits"), B(user), B(u"pw")), S_OK);
    O aliceId;
    ASSERT_EQ(o->USR_GetAttr(B(u"Digits"), B(u"alice"), B(u"UserId"), &aliceId), S_OK);
    struct Row {
        const char16_t* members;
        HRESULT expected;
        const char16_t* after;  // the members read back, in the order they joined
    };
    // "100days" and "12abc" are not all digits, so they are names, and "12abc" names nobody. "0"
    // and "99999999999" are all digits and are taken as numbers, but no user has them. The empty
    // text clears the group. Each failing row keeps "100days|alice|".
    const Row rows[] = {
        {u"100days", S_OK, u"100days|"},
        {u"alice|100days", S_OK, u"100days|alice|"},
        {u"alice|nosuchuser", 5007, u"100days|alice|"},
        {u"12abc", 5007, u"100days|alice|"},
        {u"0", 5007, u"100days|alice|"},
        {u"99999999999", 5007, u"100days|alice|"},
        {u"", S_OK, u""},
    };
    for (const auto& row : rows) {
        // The member text is streamed so that a failure names its row.
        EXPECT_EQ(o->GRP_SetMembers(B(u"Digits"), B(u"G"), B(row.members)), row.expected) << WideToAnsi(row.members);
        O members;
        ASSERT_EQ(o->GRP_GetMembers(B(u"Digits"), B(u"G"), &members), S_OK);
        EXPECT_EQ(members.Text(), row.after) << WideToAnsi(row.members);
    }
    // A number stays a number, whatever user names look like it.
    ASSERT_EQ(o->GRP_SetMembers(B(u"Digits"), B(u"G"), B(aliceId.Text())), S_OK);
    O members;
    ASSERT_EQ(o->GRP_GetMembers(B(u"Digits"), B(u"G"), &members), S_OK);
    // alice's id, given as digits, joins alice.
    EXPECT_EQ(members.Text(), u"alice|");
    EXPECT_EQ(o->SVR_Delete(B(u"Digits")), S_OK);
}

// Names the list formats and the commands cannot carry are refused before anything is sent.
TEST_F(ObjectService, NamesThatCannotBeSentAreRefused) {
    // A server, group and user exist so that only the bad name can cause a refusal.
    ASSERT_EQ(o->SVR_Create(B(u"Names"), B(u""), 0, B(u""), 0), S_OK);
    ASSERT_EQ(o->GRP_Create(B(u"Names"), B(u"G")), S_OK);
    ASSERT_EQ(o->USR_Create(B(u"Names"), B(u"u"), B(u"pw")), S_OK);
    // The explicit length keeps the null character inside the text, and B's qvString overload
    // passes all three characters.
    const qvString nul(u"a\0b", 3);
    // Each bad name holds a bar, tab, CR, LF or null, and every call taking it must give 1000.
    for (const qvString& bad : {qvString(u"p|q"), qvString(u"p\tq"), qvString(u"p\rq"), qvString(u"p\nq"), nul}) {
        const std::string what = WideToAnsi(bad);
        EXPECT_EQ(o->SVR_Create(B(bad), B(u""), 0, B(u""), 0), 1000) << what;
        EXPECT_EQ(o->GRP_Create(B(u"Names"), B(bad)), 1000) << what;
        EXPECT_EQ(o->USR_Create(B(u"Names"), B(bad), B(u"pw")), 1000) << what;
        // Renames through the setters are refused the same way.
        EXPECT_EQ(o->USR_SetAttr(B(u"Names"), B(u"u"), B(u"Username"), B(bad)), 1000) << what;
        EXPECT_EQ(o->GRP_SetAttr(B(u"Names"), B(u"G"), B(u"GroupName"), B(bad)), 1000) << what;
        EXPECT_EQ(o->USR_Delete(B(u"Names"), B(bad)), 1000) << what;
    }
    // One bad entry in a member list refuses the whole call.
    EXPECT_EQ(o->GRP_SetMembers(B(u"Names"), B(u"G"), B(u"u|x\ty")), 1000);
    EXPECT_EQ(o->GRP_SetMembers(B(u"Names"), B(u"G"), B(qvString(u"u|x\0y", 5))), 1000);
    O list;
    ASSERT_EQ(o->SVR_Enum(&list), S_OK);
    // No server named p or a exists, so no part of a bad name was created.
    EXPECT_EQ(list.Text().find(u"|p|"), qvString::npos) << WideToAnsi(list.Text());
    EXPECT_EQ(list.Text().find(u"|a|"), qvString::npos) << WideToAnsi(list.Text());
    O users;
    ASSERT_EQ(o->USR_Enum(B(u"Names"), &users), S_OK);
    // The user list still holds only u.
    EXPECT_EQ(users.Text(), u"u|");
    EXPECT_EQ(o->SVR_Delete(B(u"Names")), S_OK);
}

// A null output pointer is E_POINTER, on a connected object, and nothing is sent.
TEST_F(ObjectService, NullOutputPointers) {
    struct Row {
        const char* what;
        std::function<HRESULT()> act;
    };
    // These B objects outlive the row lambdas that use them.
    const B server(u"Local Administration Server"), group(u"Everyone"), key(u"Port");
    const Row rows[] = {
        {"SVR_Enum", [&] { return o->SVR_Enum(nullptr); }},
        {"SVR_GetAttr", [&] { return o->SVR_GetAttr(server, key, nullptr); }},
        {"SVR_GetSessions", [&] { return o->SVR_GetSessions(server, nullptr); }},
        {"GRP_Enum", [&] { return o->GRP_Enum(server, nullptr); }},
        {"GRP_GetMembers", [&] { return o->GRP_GetMembers(server, group, nullptr); }},
        {"GRP_GetAttr", [&] { return o->GRP_GetAttr(server, group, key, nullptr); }},
        {"GRP_GetAttr Members", [&] { return o->GRP_GetAttr(server, group, B(u"Members"), nullptr); }},
        {"USR_Enum", [&] { return o->USR_Enum(server, nullptr); }},
        {"USR_GetAttr", [&] { return o->USR_GetAttr(server, B(u"nobody"), key, nullptr); }},
        {"SVR_Enum2 list: the twin's error", [&] {
             // With a null output, the twin returns S_OK and puts E_POINTER in lError. Any other
             // return becomes E_FAIL so the row fails.
             LONG e = 0;
             return o->SVR_Enum2(nullptr, &e) == S_OK ? e : E_FAIL;
         }},
        {"SVR_Enum2 error", [&] {
             // With a null error pointer, the twin itself returns E_POINTER.
             O list;
             return o->SVR_Enum2(&list, nullptr);
         }},
        {"SVR_Start2 error", [&] { return o->SVR_Start2(server, nullptr); }},
        {"QVX_Disconnect2 error", [&] { return o->QVX_Disconnect2(nullptr); }},
        {"GRP_GetAttr2 value: the twin's error", [&] {
             LONG e = 0;
             return o->GRP_GetAttr2(server, group, key, nullptr, &e) == S_OK ? e : E_FAIL;
         }},
    };
    // Each row's name is streamed with its failure.
    for (const auto& row : rows) EXPECT_EQ(row.act(), E_POINTER) << row.what;
}

// The service forgets the session (its idle time ran out): the next method logs in again and
// succeeds; when that login is refused, the method reports the connection error, not a missing
// server, and the method after it connects afresh.
TEST(ObjectServiceAlone, LogsInAgainWhenTheServiceForgotTheSession) {
    testing::AdmindOptions options = Options();
    // A copy of the shared options with a short session timeout added.
    options.extraArgs.insert(options.extraArgs.end(), {"--session-timeout", "1"});
    testing::AdmindProcess service(options);
    test::CommandProxy relay(service.Host(), service.Port());
    Kavro o;
    ASSERT_EQ(Connect(o, "127.0.0.1", relay.Port(), service.AdminUser(), service.AdminPassword()), S_OK);
    ASSERT_EQ(o->SVR_Create(B(u"Kept"), B(u""), 0, B(u""), 0), S_OK);
    // One login so far, from the connect.
    EXPECT_EQ(CountCommand(relay.Requests(), "LOGIN"), 1);

    // The 2100 ms wait lets the service forget the session, as the second login below shows.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    O value;
    EXPECT_EQ(o->SVR_GetAttr(B(u"Kept"), B(u"Port"), &value), S_OK);
    EXPECT_EQ(value.Text(), u"21");
    // The read succeeded through a second login.
    EXPECT_EQ(CountCommand(relay.Requests(), "LOGIN"), 2);

    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    // After another lapse, every login is dropped, so the re-login fails.
    relay.DropWhen([](const std::string& request) { return request.find("LOGIN") != std::string::npos; });
    O list;
    // The failure is the connection error 1304, not 5001, although "Kept" exists.
    EXPECT_EQ(o->GRP_Enum(B(u"Kept"), &list), 1304);
    EXPECT_EQ(CountCommand(relay.Requests(), "LOGIN"), 3);
    relay.DropWhen(nullptr);
    // With logins allowed again, the next call connects afresh and finds "Kept" with only
    // Everyone.
    ASSERT_EQ(o->GRP_Enum(B(u"Kept"), &list), S_OK);
    EXPECT_EQ(list.Text(), u"|Everyone|");
    EXPECT_EQ(o->SVR_Delete(B(u"Kept")), S_OK);
}

// Objects are independent: two threads, each with its own object, work at once on one service.
TEST_F(ObjectService, TwoObjectsOnTwoThreads) {
    // Each thread uses its own object and its own server name, Thread1 or Thread2, so the two
    // never touch the same server.
    auto work = [](int n, std::vector<HRESULT>& codes) {
        Kavro mine;
        codes.push_back(Connect(mine, *s_service));
        const qvString server = u"Thread" + WidenAscii(std::to_string(n));
        for (int i = 0; i < 10; ++i) {
            codes.push_back(mine->SVR_Create(B(server), B(u""), 0, B(u""), 0));
            codes.push_back(mine->GRP_Create(B(server), B(u"G")));
            codes.push_back(mine->USR_Create(B(server), B(u"u"), B(u"p")));
            O groups;
            codes.push_back(mine->GRP_Enum(B(server), &groups));
            // The group text check is recorded as 0 or -1, so one loop over the codes checks
            // everything.
            codes.push_back(groups.Text() == u"|Everyone|G|" ? 0 : -1);
            codes.push_back(mine->SVR_Delete(B(server)));
        }
    };
    std::vector<HRESULT> a, b;
    // std::ref makes each thread fill a and b in this scope rather than copies of them.
    std::thread first(work, 1, std::ref(a)), second(work, 2, std::ref(b));
    first.join();
    second.join();
    for (const auto* codes : {&a, &b}) {
        // 61 is one connect plus 10 rounds of six codes.
        ASSERT_EQ(codes->size(), 61u);
        // Every code must be 0, which is also S_OK.
        for (HRESULT code : *codes) EXPECT_EQ(code, 0);
    }
}

// Calls by name through IDispatch, with VARIANT arguments by value and by reference.
TEST(ObjectServiceAlone, InvokeByName) {
    // No relay is used here; the object talks to the service directly.
    testing::AdmindProcess service(Options());
    Kavro o;
    // Looks up the DISPID by name, then invokes it.
    auto call = [&](const char16_t* name, std::vector<VARIANT> args, VARIANT* result) {
        LPOLESTR names[] = {reinterpret_cast<LPOLESTR>(const_cast<char16_t*>(name))};
        DISPID id = 0;
        EXPECT_EQ(o->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
        // IDispatch takes positional arguments last-first, so the list is reversed.
        std::vector<VARIANT> reversed(args.rbegin(), args.rend());
        // No named arguments are passed.
        DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
        // Both flags are set, as a script host calling a method that returns a value would.
        return o->Invoke(id, IID_NULL, 0, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &params, result, nullptr,
                         nullptr);
    };
    // The VARIANT owns its BSTR. Copies placed in args share the pointer, so only owned is
    // cleared.
    auto text = [](const qvString& s) {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_BSTR;
        v.bstrVal = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(s.data()), static_cast<UINT>(s.size()));
        return v;
    };
    auto number = [](LONG n) {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_I4;
        v.lVal = n;
        return v;
    };
    // A by-reference VARIANT that points at a test variable, so the method can store its output
    // there; it owns nothing itself.
    auto ref = [](VARIANT* target) {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_BYREF | VT_VARIANT;
        v.pvarVal = target;
        return v;
    };
    // Index 0 to 3 hold the connect values, 4 is "Zeta", 5 is "Port", 6 is the empty text and 7 is
    // a missing server.
    std::vector<VARIANT> owned = {text(Wide(service.Host())), text(Wide(std::to_string(service.Port()))),
                                  text(Wide(service.AdminUser())), text(Wide(service.AdminPassword())),
                                  text(u"Zeta"), text(u"Port"), text(u""), text(u"NoSuchServer")};
    VARIANT result;
    VariantInit(&result);
    // The port as a text, converted as a script's would be.
    ASSERT_EQ(call(u"QVX_Connect", {owned[0], owned[1], owned[2], owned[3]}, &result), S_OK);
    EXPECT_EQ(result.lVal, 0);
    // Lower-case "svr_create" resolves to the same method, so the second create with the same name
    // gives 5002.
    ASSERT_EQ(call(u"svr_create", {owned[4], owned[6], number(0), owned[6], number(0)}, &result), S_OK);
    EXPECT_EQ(result.lVal, 0);
    ASSERT_EQ(call(u"SVR_Create", {owned[4], owned[6], number(0), owned[6], number(0)}, &result), S_OK);
    EXPECT_EQ(result.lVal, 5002);

    VARIANT list;
    VariantInit(&list);
    ASSERT_EQ(call(u"SVR_Enum", {ref(&list)}, &result), S_OK);
    ASSERT_EQ(list.vt, VT_BSTR);
    // The list holds the built-in server and Zeta, in that order.
    EXPECT_EQ(qvString(reinterpret_cast<const char16_t*>(list.bstrVal)), u"|Local Administration Server|Zeta|");

    // error starts at -1 so the twin's write of 0 is seen.
    VARIANT value, error = number(-1);
    VariantInit(&value);
    ASSERT_EQ(call(u"SVR_GetAttr2", {owned[4], owned[5], ref(&value), ref(&error)}, &result), S_OK);
    EXPECT_EQ(error.lVal, 0);
    EXPECT_EQ(result.lVal, 0);
    // Zeta's default port reads "21".
    EXPECT_EQ(qvString(reinterpret_cast<const char16_t*>(value.bstrVal)), u"21");
    ASSERT_EQ(call(u"SVR_Delete2", {owned[7], ref(&error)}, &result), S_OK);
    EXPECT_EQ(error.lVal, 5001);
    // Through Invoke, the result carries the same 5001 that the twin wrote to error.
    EXPECT_EQ(result.lVal, 5001);
    VariantClear(&list);
    VariantClear(&value);
    // list and value got BSTRs from the object; owned holds the test's own texts; the reference
    // VARIANTs own nothing.
    for (auto& v : owned) VariantClear(&v);
}

}  // namespace
}  // namespace qvx

#endif  // QVX_ADMIND_PATH
