/*
 * Tests the shared settings list: the defaults at server and at group or user level, the policy
 * lists' defaults, how the level reaches the embedded sections, name lookup, the pseudo-keys, the
 * shape of the XML and the effect of the section mask, XML round trips and reading from a given
 * element, copying, wildcard lists, the inherited quota-free list, and the registry migration and
 * round trip. A server-level list is always built through NewServerShared, which sets the level
 * before it redefines the defaults. The registry tests each get a fresh key under the test parent,
 * and the fixture deletes that key again afterwards.
 */
#include "params/fxSharedParams.h"

#include <gtest/gtest.h>

#include "foundation/qvEncoder.h"
#include "foundation/qvMessages.h"
#include "foundation/qvRegistry.h"
#include "foundation/qvXMLParser.h"
#include "foundation/qvuSkinnyWide.h"
#include "parambase/fxAppConfig.h"
#include "platform/testing/TemporaryRegistry.h"

namespace qvx {
namespace {

// Runs during static initialisation, so its effect is in place before the first test touches the
// registry. The value is only kept so that the call happens.
[[maybe_unused]] const bool g_store = testing::UseTemporaryRegistryStore();

using SharedPtr = std::unique_ptr<fxSharedParams, qvReleaser>;

// A freshly built list already holds the 92 keys with the group and user defaults, as
// DefaultsOfGroupAndUserLists checks. The unique_ptr releases it through qvReleaser, not through
// delete.
SharedPtr NewShared() { return SharedPtr(new fxSharedParams); }

// A list with the server-level defaults, as the server list makes it.
SharedPtr NewServerShared(std::uint32_t serverId) {
    SharedPtr list = NewShared();
    // The level is set first; SetDefaults with inherit value 0 then replaces the group and user
    // defaults with the server ones. A zero error code is expected.
    list->SetLevel(1);
    EXPECT_EQ(list->SetDefaults(serverId, 0), 0u);
    return list;
}

// One expected default. `server` is the value after NewServerShared, `other` the value of a plain
// list. For example, MaxConnects is "0" at the server and "2" (inherit) below it.
struct DefaultCase {
    const char16_t* key;
    const char16_t* server;
    const char16_t* other;
    std::uint32_t type;
    bool allowEmpty;
};

// A sample of the 92 keys. The switches move from 0 or 1 at the server to 2 below it, while counts
// and ports keep the same value at every level. Several message texts are empty below the server,
// and they do not allow empty values.
const DefaultCase kDefaultCases[] = {
    {u"ServerId", u"7", u"0", QVPARAM_NUMBER, true},
    {u"MaxConnects", u"0", u"2", QVPARAM_NUMBER, true},
    {u"MaxConnectsCnt", u"0", u"0", QVPARAM_NUMBER, true},
    {u"KickUserCnt", u"10", u"10", QVPARAM_NUMBER, true},
    {u"IdleTimeout", u"1", u"2", QVPARAM_NUMBER, true},
    {u"IdleTimeoutCnt", u"15", u"15", QVPARAM_NUMBER, true},
    {u"LockHome", u"1", u"2", QVPARAM_NUMBER, true},
    {u"PASVPortStart", u"1025", u"1025", QVPARAM_NUMBER, true},
    {u"PASVPortEnd", u"65535", u"65535", QVPARAM_NUMBER, true},
    {u"STOUPrefix", u"ftp", u"", QVPARAM_TEXT, true},
    {u"STOUExtension", u"tmp", u"", QVPARAM_TEXT, true},
    {u"FtpsProtData", u"0", u"2", QVPARAM_NUMBER, true},
    {u"ExpirationDateOn", u"0", u"0", QVPARAM_NUMBER, true},
    {u"PassExpInterval", u"30", u"30", QVPARAM_NUMBER, true},
    {u"QuotaFreeFileList", u"", u"", QVPARAM_TEXT, true},
    {u"AcctDisabledMsg", u"The account for user %USERNAME% has been disabled.", u"", QVPARAM_TEXT, false},
    {u"QuitMsg", u"Session Ended. Downloaded %USDNKB%KB, Uploaded %USUPKB%KB. Goodbye %USERNAME% from %CIP%.", u"",
     QVPARAM_TEXT, false},
    {u"FtpsRequiredMsg", u"Non-SSL access to this server is not permitted.", u"", QVPARAM_TEXT, false},
    {u"PGP_KeyPairName", u"", u"", QVPARAM_TEXT, false},
    {u"PGP_Timestamp", u"", u"", QVPARAM_BINARY, false},
    {u"SftpKickOnBadHostKey", u"1", u"2", QVPARAM_NUMBER, true},
};

// Checks GetValue() and GetValue(true) against the same text, so both forms must agree on a
// freshly defined key. ASSERT_NE leaves only this helper, and the calling test goes on.
void ExpectDefaults(qvBaseParamList& list, bool server) {
    for (const auto& c : kDefaultCases) {
        qvBaseParam* p = list.Find(c.key);
        ASSERT_NE(p, nullptr) << WideToUTF8(c.key);
        const qvString expected = server ? c.server : c.other;
        EXPECT_EQ(p->GetValue(), expected) << WideToUTF8(c.key) << (server ? " (server)" : " (group/user)");
        EXPECT_EQ(p->GetValue(true), expected) << WideToUTF8(c.key);
        EXPECT_EQ(p->GetType(), c.type) << WideToUTF8(c.key);
        EXPECT_EQ(p->GetAllowEmpty(), c.allowEmpty) << WideToUTF8(c.key);
    }
}

TEST(fxSharedParams, DefaultsOfGroupAndUserLists) {
    SharedPtr list = NewShared();
    // This matches kSharedKeyCount and the size of the key-name table.
    EXPECT_EQ(list->GetCount(), 92);
    EXPECT_EQ(fxSharedParams::SharedKeyNames().size(), 92u);
    ExpectDefaults(*list, false);
    // Building the list and defining its defaults does not set the modified flag.
    EXPECT_FALSE(list->IsModified());
}

TEST(fxSharedParams, DefaultsOfServerLists) {
    SharedPtr list = NewServerShared(7);
    EXPECT_EQ(list->GetCount(), 92);
    ExpectDefaults(*list, true);
}

// Profile 2 is selected only while the two lists are built and is restored before the checks, so
// later tests see the saved profile. The server gets "1", and the user keeps the inherit value
// "2".
TEST(fxSharedParams, ProductProfileTwoProtectsDataByDefault) {
    fxAppConfig& profile = fxAppConfig::Instance();
    const std::uint32_t saved = profile.GetProfile();
    profile.SelectProfile(2);
    SharedPtr server = NewServerShared(1);
    SharedPtr user = NewShared();
    profile.SelectProfile(saved);
    EXPECT_EQ(server->GetValue(u"FtpsProtData"), u"1");
    EXPECT_EQ(user->GetValue(u"FtpsProtData"), u"2");
}

TEST(fxSharedParams, PolicyDefaultsFollowTheLevel) {
    struct Case {
        bool mail;
        const char16_t* key;
        const char16_t* server;
        const char16_t* other;
    };
    // `mail` picks the EdoveDirora list, otherwise the Parcelo list. Keys such as
    // PLPMaxAttachSizeVal change from a server value to 2 below it, while type and text keys stay
    // the same.
    const Case cases[] = {
        {false, u"ServerId", u"7", u"0"},
        {false, u"PLPPolicyInherit", u"1", u"2"},
        {false, u"PLPMaxAttachSizeVal", u"1024000000", u"2"},
        {false, u"PLPExpireLinksValType", u"4", u"4"},
        {false, u"PLPAttachLimitExtensions", u"", u""},
        {false, u"PLPSendEmailConfirmation", u"1", u"2"},
        {true, u"MAPProtectEmailOption", u"0", u"0"},
        {true, u"MAPExpireLinksVal", u"1", u"1"},
        {true, u"MAPProtBySubjectVal", u"SECURE:", u"SECURE:"},
        {true, u"MAPSecurityPhraseEnabled", u"1", u"2"},
    };
    SharedPtr server = NewServerShared(7);
    SharedPtr user = NewShared();
    for (const auto& c : cases) {
        // Both policy types are cast to their common base, so one lambda can return either of
        // them.
        auto policy = [&](fxSharedParams& list) -> qvBaseParamList& {
            return c.mail ? static_cast<qvBaseParamList&>(list.GetEdoveDiroraParams())
                          : static_cast<qvBaseParamList&>(list.GetParceloParams());
        };
        EXPECT_EQ(policy(*server).GetValue(c.key), c.server) << WideToUTF8(c.key);
        EXPECT_EQ(policy(*user).GetValue(c.key), c.other) << WideToUTF8(c.key);
    }
    // These counts include ServerId, the first case above.
    EXPECT_EQ(server->GetParceloParams().GetCount(), 19);
    EXPECT_EQ(server->GetEdoveDiroraParams().GetCount(), 13);
    EXPECT_EQ(server->GetParceloParams().Find(u"PLPPolicyTimestamp")->GetType(), QVPARAM_BINARY);
    EXPECT_FALSE(server->GetEdoveDiroraParams().Find(u"MAPPolicyTimestamp")->GetAllowEmpty());

    // The default mail text is message 4499 of the message library, at every level.
    const qvString message = qvLoadMessage(4499);
    // A missing message would make both comparisons below pass on empty text, so the message is
    // required to be non-empty.
    EXPECT_FALSE(message.empty());
    EXPECT_EQ(server->GetEdoveDiroraParams().GetValue(u"MAPEmailMsg"), message);
    EXPECT_EQ(user->GetEdoveDiroraParams().GetValue(u"MAPEmailMsg"), message);
}

// Level 3 must reach this list and all six embedded lists: both pairs of access rights and virtual
// folders and both policy lists.
TEST(fxSharedParams, LevelReachesEverySection) {
    SharedPtr list = NewShared();
    list->SetLevel(3);
    EXPECT_EQ(list->GetLevel(), 3u);
    EXPECT_EQ(list->GetAccessParams().GetLevel(), 3u);
    EXPECT_EQ(list->GetVirtFolders().GetLevel(), 3u);
    EXPECT_EQ(list->GetAccessParams2().GetLevel(), 3u);
    EXPECT_EQ(list->GetVirtFolders2().GetLevel(), 3u);
    EXPECT_EQ(list->GetParceloParams().GetLevel(), 3u);
    EXPECT_EQ(list->GetEdoveDiroraParams().GetLevel(), 3u);
}

TEST(fxSharedParams, FindName) {
    SharedPtr list = NewShared();
    struct Case {
        const char16_t* asked;
        const char16_t* found;  // null: not found
    };
    // Base keys and policy keys are found whatever their case, and the section names come back in
    // their own spelling. For unknown or empty names, `out` keeps "unchanged".
    const Case cases[] = {
        {u"maxconnects", u"MaxConnects"},     {u"DIRACCESS", u"DirAccess"},   {u"virtfolders", u"VirtFolders"},
        {u"plppushpolicy", u"PLPPushPolicy"}, {u"mapemailmsg", u"MAPEmailMsg"}, {u"NoSuchKey", nullptr},
        {u"", nullptr},
    };
    for (const auto& c : cases) {
        qvString out = u"unchanged";
        EXPECT_EQ(list->FindName(c.asked, out), c.found != nullptr) << WideToUTF8(c.asked);
        EXPECT_EQ(out, c.found ? qvString(c.found) : qvString(u"unchanged")) << WideToUTF8(c.asked);
    }
}

TEST(fxSharedParams, GetAndSetParamWithPseudoKeys) {
    SharedPtr list = NewShared();
    qvEncoder encoder;

    // Plain keys of the list and of the policy lists.
    EXPECT_TRUE(list->SetParam(u"MaxConnects", u"5"));
    EXPECT_TRUE(list->SetParam(u"MAPEmailMsg", u"Hello"));
    qvString out;
    EXPECT_TRUE(list->GetParam(u"MaxConnects", out));
    EXPECT_EQ(out, u"5");
    EXPECT_TRUE(list->GetParam(u"MAPEmailMsg", out));
    EXPECT_EQ(out, u"Hello");
    EXPECT_EQ(list->GetEdoveDiroraParams().GetValue(u"MAPEmailMsg"), u"Hello");

    // The virtual-folder document replaces the folders.
    list->GetVirtFolders().AddEntry(u"old", u"gone");
    // An entry is "virtual|real|", value-encoded. On reading, a trailing backslash is added to the
    // virtual path, so "C:\v" becomes "C:\v\", and the earlier "old" entry no longer stands.
    const qvString folders = u"<VirtFolders>" + encoder.EncodeValue(u"C:\\v|D:\\real|") + u"</VirtFolders>";
    EXPECT_TRUE(list->SetParam(u"FX_PARAM_LOAD_VFOLDERS", folders));
    EXPECT_EQ(list->GetVirtFolders().GetEntries(), (std::vector<qvString>{u"C:\\v\\|D:\\real"}));

    // The access-rights pseudo-key is recognised in any case.
    EXPECT_TRUE(list->SetParam(u"fx_param_load_perms", u"<DirAccess>" + encoder.EncodeValue(u"C:\\a|RW|") + u"</DirAccess>"));
    EXPECT_TRUE(list->GetParam(u"fx_param_load_perms", out));
    qvString expected;
    // GetParam on the pseudo-key gives the same text as the access list's own QVGetErrorXML.
    EXPECT_EQ(out, list->GetAccessParams().QVGetErrorXML(expected));
    EXPECT_EQ(out, u"<DirAccess>" + encoder.EncodeValue(u"C:\\a\\|RW|") + u"</DirAccess>");
    EXPECT_TRUE(list->GetParam(u"FX_PARAM_LOAD_VFOLDERS", out));
    EXPECT_EQ(out, u"<VirtFolders>" + encoder.EncodeValue(u"C:\\v\\|D:\\real|") + u"</VirtFolders>");

    // The pseudo-keys never stand in the map; unknown names change nothing.
    EXPECT_FALSE(list->Lookup(u"FX_PARAM_LOAD_PERMS"));
    // The flag is cleared so that the checks below show a rejected name leaves it unset.
    list->SetModified(false);
    const int count = list->GetCount();
    EXPECT_FALSE(list->SetParam(u"NoSuchKey", u"1"));
    EXPECT_EQ(list->GetCount(), count);
    EXPECT_FALSE(list->IsModified());
    EXPECT_EQ(list->QVGetLastError(), 0u);
    out = u"unchanged";
    EXPECT_FALSE(list->GetParam(u"NoSuchKey", out));
    EXPECT_EQ(out, u"unchanged");
    // Unlike FindName, GetParam compares plain keys exactly, so the lowercase spelling is not
    // found.
    EXPECT_FALSE(list->GetParam(u"maxconnects", out)) << "plain keys match exactly";
}

// Position of `needle` in `text`, failing the test when it is absent.
std::size_t At(const qvString& text, qvStringView needle) {
    // The position is returned even when the text is absent, so the caller's comparisons then use
    // npos.
    const std::size_t at = text.find(needle);
    EXPECT_NE(at, qvString::npos) << WideToUTF8(needle);
    return at;
}

TEST(fxSharedParams, XmlSectionsAndMask) {
    struct Case {
        std::uint32_t mask;
        bool access;
        bool folders;
    };
    // Only the bits FXSECTION_ACCESS and FXSECTION_VFOLDERS decide whether DirAccess and
    // VirtFolders are written. The map and both policy lists are written under every mask, 0
    // included.
    const Case cases[] = {
        {0xFFFFFFFFu, true, true},
        {0xFFFFFFFFu & ~FXSECTION_ACCESS, false, true},
        {0xFFFFFFFFu & ~FXSECTION_VFOLDERS, true, false},
        {0, false, false},
    };
    for (const auto& c : cases) {
        SharedPtr list = NewShared();
        list->SetSectionMask(c.mask);
        qvString xml;
        ASSERT_EQ(list->GetXML(xml, u"FXShared"), 0u);
        EXPECT_TRUE(xml.starts_with(u"<FXShared>"));
        EXPECT_TRUE(xml.ends_with(u"</FXShared>"));
        // "</FXShared>" is 11 characters long. If its first occurrence sits at size − 11, there is
        // exactly one closing tag, at the end.
        EXPECT_EQ(xml.find(u"</FXShared>"), xml.size() - 11) << "one closing tag";
        EXPECT_NE(xml.find(u"<Notes/>"), qvString::npos);
        const std::size_t plp = At(xml, u"<FXPLP>");
        const std::size_t map = At(xml, u"<FXMAP>");
        // rfind is used so that even the last MaxConnects element lies before <FXPLP>: all of the
        // map is written before the policy lists.
        EXPECT_LT(xml.rfind(u"<MaxConnects>"), plp);
        EXPECT_LT(plp, map);
        EXPECT_EQ(xml.find(u"<DirAccess>") != qvString::npos, c.access) << c.mask;
        EXPECT_EQ(xml.find(u"<VirtFolders>") != qvString::npos, c.folders) << c.mask;
        if (c.access && c.folders) {
            EXPECT_LT(map, xml.find(u"<DirAccess>"));
            EXPECT_LT(xml.find(u"<DirAccess>"), xml.find(u"<VirtFolders>"));
        }
        // Values are percent-encoded (see the round trip below), so no whitespace at all appears
        // in the output.
        EXPECT_EQ(xml.find_first_of(u" \t\r\n"), qvString::npos) << "no whitespace";
    }
}

TEST(fxSharedParams, XmlRoundTrip) {
    SharedPtr source = NewShared();
    source->SetValue(u"MaxConnects", u"5");
    source->SetValue(u"Notes", u"a b&c <x>");
    source->SetValue(u"WelcomeMsg", u"Hi \u00e9t\u00e9 \u4e2d");
    source->GetParceloParams().SetValue(u"PLPPushPolicy", u"0");
    source->GetEdoveDiroraParams().SetValue(u"MAPEmailMsg", u"Files for you");
    source->GetAccessParams().AddEntry(u"C:\\ftp", u"RWL");
    source->GetVirtFolders().AddEntry(u"C:\\ftp\\pub", u"D:\\pub");
    qvString xml;
    ASSERT_EQ(source->GetXML(xml, u"FXShared"), 0u);
    // A space becomes %20, "&" becomes %26, and "<" and ">" become %3C and %3E.
    EXPECT_NE(xml.find(u"<Notes>a%20b%26c%20%3Cx%3E</Notes>"), qvString::npos);

    SharedPtr target = NewShared();
    // The stale entry must be replaced, not kept, since the entry lists are compared whole below.
    target->GetAccessParams().AddEntry(u"X:\\stale", u"R");
    // The lowercase tag still finds <FXShared>, so the root tag is matched without regard to case.
    ASSERT_EQ(target->SetXML(xml, u"fxshared"), 0u);
    for (qvStringView key : {u"MaxConnects", u"Notes", u"WelcomeMsg", u"LockHome"})
        EXPECT_EQ(target->GetValue(key), source->GetValue(key)) << WideToUTF8(key);
    EXPECT_EQ(target->GetParceloParams().GetValue(u"PLPPushPolicy"), u"0");
    EXPECT_EQ(target->GetEdoveDiroraParams().GetValue(u"MAPEmailMsg"), u"Files for you");
    EXPECT_EQ(target->GetAccessParams().GetEntries(), source->GetAccessParams().GetEntries());
    EXPECT_EQ(target->GetVirtFolders().GetEntries(), source->GetVirtFolders().GetEntries());
    EXPECT_FALSE(target->IsModified()) << "reading XML does not mark the list modified";

    // Text under another root tag changes nothing.
    SharedPtr untouched = NewShared();
    untouched->SetXML(u"<Other><MaxConnects>9</MaxConnects></Other>", u"FXShared");
    // The root tag does not match, so MaxConnects keeps its group and user default of "2".
    EXPECT_EQ(untouched->GetValue(u"MaxConnects"), u"2");
}

// The element form reads what SetXML reads from the markup of the element it is given: the
// embedded sections are looked for in that element's subtree only.
TEST(fxSharedParams, SetXmlElementReadsTheGivenSubtree) {
    qvXMLParser parser;
    // DirAccess and FXPLP lie outside <FXShared>, and only VirtFolders lies inside it.
    ASSERT_EQ(parser.Parse(u"<Reply><DirAccess>C:%5Cout%5C|R|</DirAccess><FXPLP><PLPPushPolicy>0</PLPPushPolicy>"
                           u"</FXPLP><FXShared><Notes>n</Notes><VirtFolders>C:%5Cv%5C|D:%5Cr%5C|</VirtFolders>"
                           u"</FXShared></Reply>"),
              0u);
    qvXMLElement* shared = parser.FindElement(u"FXShared");
    ASSERT_NE(shared, nullptr);
    SharedPtr inner = NewShared();
    ASSERT_EQ(inner->SetXMLElement(*shared, u"FXShared"), 0u);
    EXPECT_EQ(inner->GetValue(u"Notes"), u"n");
    EXPECT_EQ(inner->GetVirtFolders().GetCount(), 1u);
    // The access rules outside the element are not read, and the policy value below stays at a
    // fresh list's default.
    EXPECT_EQ(inner->GetAccessParams().GetCount(), 0u);
    EXPECT_EQ(inner->GetParceloParams().GetValue(u"PLPPushPolicy"),
              NewShared()->GetParceloParams().GetValue(u"PLPPushPolicy"));

    // From the whole document, as SetXML of the whole text: the sections outside are read too.
    SharedPtr whole = NewShared();
    // From the document element, the search covers everything, so the outside DirAccess and FXPLP
    // sections are read too.
    ASSERT_EQ(whole->SetXMLElement(parser.GetDocumentElement(), u"FXShared"), 0u);
    EXPECT_EQ(whole->GetAccessParams().GetCount(), 1u);
    EXPECT_EQ(whole->GetParceloParams().GetValue(u"PLPPushPolicy"), u"0");
}

TEST(fxSharedParams, CopyShared) {
    SharedPtr source = NewServerShared(3);
    source->SetValue(u"IPAccessList", u"10.0.0.*|");
    source->GetParceloParams().SetValue(u"PLPResetPolicy", u"0");
    source->GetAccessParams().AddEntry(u"C:\\x", u"R");
    SharedPtr target = NewShared();
    ASSERT_EQ(target->CopyShared(*source), 0u);
    EXPECT_EQ(target->GetValue(u"IPAccessList"), u"10.0.0.*|");
    // Unchanged source defaults come across too: MaxConnects is "0" from the server source, not
    // the target's "2".
    EXPECT_EQ(target->GetValue(u"MaxConnects"), u"0");
    EXPECT_EQ(target->GetValue(u"ServerId"), u"3");
    EXPECT_FALSE(target->Find(u"AcctDisabledMsg")->GetAllowEmpty()) << "the parameter is copied whole";
    EXPECT_EQ(target->GetParceloParams().GetValue(u"PLPResetPolicy"), u"0");
    // The embedded access rights and virtual folders are left as they were; only the keys and
    // policy lists are copied.
    EXPECT_EQ(target->GetAccessParams().GetCount(), 0u) << "documents are not part of the copy";
    // Unlike reading XML or the registry, copying marks the target modified.
    EXPECT_TRUE(target->IsModified());
}

TEST(fxSharedParams, MatchesList) {
    struct Case {
        const char16_t* name;
        const char16_t* list;
        bool matches;
    };
    // Matching ignores case, skips empty entries, needs no bar after the last entry, and "?"
    // stands for exactly one character.
    const Case cases[] = {
        {u"setup.exe", u"*.bat|*.exe|", true},
        {u"setup.exe", u"||", false},
        {u"setup.exe", u"", false},
        {u"SETUP.EXE", u"*.exe|", true},
        {u"run.bat", u"*.bat", true},  // the last entry needs no bar after it
        {u"readme.txt", u"*.bat|*.exe|", false},
        {u"a", u"|?|", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fxSharedParams::MatchesList(c.name, c.list), c.matches) << WideToUTF8(c.name) << " in "
                                                                          << WideToUTF8(c.list);
}

TEST(fxSharedParams, QuotaFreeFileListIsInherited) {
    // DiskQuota is 1 at the server and the user keeps its default 2, so the first read goes up to
    // the server's list.
    SharedPtr server = NewServerShared(1);
    server->SetValue(u"DiskQuota", u"1");
    server->SetValue(u"QuotaFreeFileList", u"*.log|");
    SharedPtr user = NewShared();
    user->SetLevel(3);
    user->SetValue(u"QuotaFreeFileList", u"*.tmp|");
    // The user list now answers inherited reads from the server list.
    user->AddParent(server.release());  // the chain takes over the reference

    qvString out;
    EXPECT_EQ(user->GetQuotaFreeFileList(out), u"*.log|") << "DiskQuota 2 inherits";
    user->SetValue(u"DiskQuota", u"1");
    // With the user's own switch on, the user's own list is used.
    EXPECT_EQ(user->GetQuotaFreeFileList(out), u"*.tmp|");
}

class fxSharedParamsRegistry : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test gets its own key, so registry values cannot leak from one test into another.
        m_path = testing::UniqueTestKey();
        ASSERT_TRUE(m_key.CreateKey(qvRegRoot::CurrentUser, m_path));
    }
    // The key is closed before it is deleted. The name given to DeleteKey is m_path after the
    // parent path and one separator, so a parent "P" with a path "P\X" deletes "X".
    void TearDown() override {
        m_key.CloseKey();
        qvRegistry parent;
        if (parent.OpenKey(qvRegRoot::CurrentUser, testing::kTestKeyParent))
            parent.DeleteKey(m_path.substr(qvStringView(testing::kTestKeyParent).size() + 1));
    }
    qvString m_path;
    qvRegistry m_key;
};

// Each old value is moved to its current name: SSLEnabled, SSLRequired and SSLProtData to
// FtpsEnabled, FtpsRequired and FtpsProtData, BlockFXPMsg to FtpsBlockFXPMsg, SSLRequiredMsg to
// FtpsRequiredMsg, and SSLAllowFXPS to FtpsAllowFXPS.
TEST_F(fxSharedParamsRegistry, LegacyNamesMoveBeforeLoading) {
    const std::uint8_t binary[] = {1, 2, 3};
    ASSERT_TRUE(m_key.SetString(u"SSLEnabled", u"1"));
    ASSERT_TRUE(m_key.SetString(u"SSLRequired", u"1"));
    ASSERT_TRUE(m_key.SetString(u"SSLProtData", u"1"));
    ASSERT_TRUE(m_key.SetString(u"BlockFXPMsg", u"No FXP here."));
    ASSERT_TRUE(m_key.SetString(u"SSLRequiredMsg", u"Use TLS."));
    ASSERT_TRUE(m_key.SetBinary(u"SSLAllowFXPS", binary, sizeof binary));  // moved with its type
    ASSERT_TRUE(m_key.SetString(u"MaxConnects", u"9"));
    ASSERT_TRUE(m_key.SetString(u"PLPPushPolicy", u"0"));

    SharedPtr list = NewShared();
    ASSERT_EQ(list->LoadShared(m_key), 0u);
    struct Case {
        const char16_t* key;
        const char16_t* value;
    };
    const Case cases[] = {
        {u"FtpsEnabled", u"1"},   {u"FtpsRequired", u"1"},       {u"FtpsProtData", u"1"},
        {u"MaxConnects", u"9"},   {u"FtpsBlockFXPMsg", u"No FXP here."}, {u"FtpsRequiredMsg", u"Use TLS."},
        {u"LockHome", u"2"},
    };
    for (const auto& c : cases) EXPECT_EQ(list->GetValue(c.key), c.value) << WideToUTF8(c.key);
    EXPECT_EQ(list->GetParceloParams().GetValue(u"PLPPushPolicy"), u"0");

    // After loading, none of the old names can still be read.
    for (qvStringView old : {u"SSLEnabled", u"SSLRequired", u"SSLProtData", u"SSLAllowFXPS", u"BlockFXPMsg",
                             u"SSLRequiredMsg"}) {
        qvString text;
        EXPECT_FALSE(m_key.GetString(old, text)) << WideToUTF8(old) << " was moved";
    }
    std::uint32_t type = 0;
    std::vector<std::uint8_t> data;
    // The moved binary value keeps its bytes under the new name.
    ASSERT_TRUE(m_key.GetValue(u"FtpsAllowFXPS", type, data));
    EXPECT_EQ(data, (std::vector<std::uint8_t>{1, 2, 3}));
    // Loading, including the move, leaves the list unmodified.
    EXPECT_FALSE(list->IsModified());
}

TEST_F(fxSharedParamsRegistry, LegacyNamesStayOnAReadOnlyKey) {
    ASSERT_TRUE(m_key.SetString(u"SSLEnabled", u"1"));
    qvRegistry reader;
    // This second handle on the same key is the one given to LoadShared. The checks below show
    // that the old name is still present after the load.
    ASSERT_TRUE(reader.OpenKey(qvRegRoot::CurrentUser, m_path));
    SharedPtr list = NewShared();
    list->LoadShared(reader);
    qvString text;
    EXPECT_TRUE(m_key.GetString(u"SSLEnabled", text)) << "nothing is lost when the move cannot be written";
    EXPECT_EQ(text, u"1");
}

TEST_F(fxSharedParamsRegistry, SaveAndLoadRoundTrip) {
    SharedPtr source = NewServerShared(5);
    source->SetValue(u"MaxConnects", u"1");
    source->SetValue(u"MaxConnectsCnt", u"40");
    source->SetValue(u"Notes", u"");
    source->SetValue(u"WelcomeMsg", u"");  // empty is not allowed: reads back as the default
    const std::uint8_t stamp[] = {0, 255, 16, 32};
    source->SetBinary(u"PGP_Timestamp", stamp, sizeof stamp);
    source->GetEdoveDiroraParams().SetValue(u"MAPProtBySubjectVal", u"[secure]");
    ASSERT_EQ(source->SaveShared(m_key), 0u);
    // Saving clears the modified flag.
    EXPECT_FALSE(source->IsModified());

    std::uint32_t type = 0;
    std::vector<std::uint8_t> data;
    ASSERT_TRUE(m_key.GetValue(u"PGP_Timestamp", type, data));
    EXPECT_EQ(type, 3u) << "binary values are stored as REG_BINARY";

    SharedPtr target = NewServerShared(5);
    // "before" must be overwritten by the saved empty text, which shows that an empty value is
    // loaded and not skipped.
    target->SetValue(u"Notes", u"before");
    ASSERT_EQ(target->LoadShared(m_key), 0u);
    EXPECT_EQ(target->GetValue(u"MaxConnects"), u"1");
    EXPECT_EQ(target->GetValue(u"MaxConnectsCnt"), u"40");
    EXPECT_EQ(target->GetValue(u"Notes"), u"") << "an empty text is kept where it is allowed";
    // This is the server default of WelcomeMsg, because the saved empty text is not accepted for
    // this key.
    EXPECT_EQ(target->GetValue(u"WelcomeMsg"), u"Welcome %USERNAME% from %CIP%. You are now logged in to the server.");
    EXPECT_EQ(target->GetValue(u"PGP_Timestamp"), source->GetValue(u"PGP_Timestamp"));
    EXPECT_EQ(target->GetEdoveDiroraParams().GetValue(u"MAPProtBySubjectVal"), u"[secure]");
}

}  // namespace
}  // namespace qvx
