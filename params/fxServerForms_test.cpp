/*
 * Tests the server keys' XML and registry forms on lists built by fxDefineServerKeys. The XML
 * tests check that keys are written in kServerKeys order and that reading ignores ASCII case and
 * skips the embedded sections. The registry tests work under a fixed test root that the fixture's
 * TearDown deletes after each test. One load test checks that older value names are moved before
 * the 180 keys are read.
 */
#include "params/fxServerForms.h"

#include <gtest/gtest.h>

#include "foundation/qvXMLParser.h"
#include "params/fxServerKeys.h"
#include "platform/testing/TemporaryRegistry.h"

namespace qvx {
namespace {

// Runs during static initialization, so it happens before any test; the bool is kept only so that
// the call is made.
[[maybe_unused]] const bool g_store = testing::UseTemporaryRegistryStore();

constexpr char16_t kRoot[] = u"SoftWare\\qvxTestServerForms";

// The caller owns the returned list and wraps it in a unique_ptr with qvReleaser. Profile 6 is not
// 2, so the profile-two numbers do not apply.
qvBaseParamList* NewServerList(std::uint32_t serverId) {
    auto* list = new qvBaseParamList;
    EXPECT_EQ(fxDefineServerKeys(*list, serverId, 6), 0u);
    return list;
}

TEST(fxServerForms, KeysAreWrittenInTableOrderWithEmptyPairs) {
    std::unique_ptr<qvBaseParamList, qvReleaser> list(NewServerList(1));
    qvString xml;
    fxAppendServerKeysXML(*list, xml);
    EXPECT_TRUE(xml.starts_with(u"<RunAtStartup>1</RunAtStartup><ServerName>Local%20Administration%20Server"
                                u"</ServerName><ServerDesc></ServerDesc><Host></Host><Port>21</Port>"));
    EXPECT_TRUE(xml.ends_with(u"<Brand_LoginDisclaimer_PREVIEW>%28DEFAULT%29</Brand_LoginDisclaimer_PREVIEW>"
                              u"<DAVEnable>1</DAVEnable>"));
    // Each key's opening tag is searched for only after the end of the previous match, so a key
    // written out of table order makes find return npos.
    std::size_t at = 0;
    for (const fxServerKeyDef& key : kServerKeys) {
        qvString open = u"<";
        open += key.name;
        open += u'>';
        const std::size_t found = xml.find(open, at);
        ASSERT_NE(found, qvString::npos) << "in order";
        at = found + open.size();
    }

    // A plain list that holds only Port shows that keys the list lacks are skipped rather than
    // written empty.
    qvBaseParamList partial;
    partial.SetValue(u"Port", u"2121");
    xml.clear();
    fxAppendServerKeysXML(partial, xml);
    EXPECT_EQ(xml, u"<Port>2121</Port>") << "nothing for a key the list lacks";
}

TEST(fxServerForms, ReadingMatchesNamesWithoutCaseAndSkipsSections) {
    struct Case {
        const char16_t* xml;
        const char16_t* port;
        const char16_t* host;
        bool modified;
    };
    // The third case writes Port's default of 21, so the list stays unmodified. The fifth case has
    // keys only inside FXShared, FXUA and FXCluster, so nothing changes. The last case finds Port
    // under a non-section element because the search is depth-first through the subtree.
    for (const Case& c : {
             Case{u"<fxServerParams><Port>2121</Port></fxServerParams>", u"2121", u"", true},
             Case{u"<fxServerParams><port>2122</port></fxServerParams>", u"2122", u"", true},
             Case{u"<fxServerParams><Port>21</Port></fxServerParams>", u"21", u"", false},
             Case{u"<fxServerParams><Host>a%20b</Host></fxServerParams>", u"21", u"a b", true},
             Case{u"<fxServerParams><FXShared><Port>9</Port></FXShared><FXUA><Host>h</Host></FXUA>"
                  u"<FXCluster><Port>8</Port></FXCluster></fxServerParams>",
                  u"21", u"", false},
             Case{u"<fxServerParams><FXShared><Port>9</Port></FXShared><Port>7</Port></fxServerParams>", u"7", u"",
                  true},
             Case{u"<fxServerParams><Wrapper><Port>6</Port></Wrapper></fxServerParams>", u"6", u"", true},
         }) {
        std::unique_ptr<qvBaseParamList, qvReleaser> list(NewServerList(2));
        qvXMLParser parser;
        ASSERT_EQ(parser.Parse(c.xml), 0u);
        qvXMLElement* root = parser.FindElement(u"fxServerParams");
        ASSERT_NE(root, nullptr);
        fxReadServerKeysXML(*list, *root);
        EXPECT_EQ(list->GetValue(u"Port"), c.port);
        EXPECT_EQ(list->GetValue(u"Host"), c.host);
        EXPECT_EQ(list->IsModified(), c.modified);
        // Reading only sets values of keys that are already defined, so the count stays 180.
        EXPECT_EQ(list->GetCount(), 180);
    }
}

class fxServerFormsRegistry : public ::testing::Test {
protected:
    // Deleting the test root removes every server key a test created, so the next test starts with
    // none.
    void TearDown() override {
        qvRegistry registry;
        if (registry.OpenKey(qvRegRoot::LocalMachine, u"SoftWare")) registry.DeleteKey(u"qvxTestServerForms");
    }
};

TEST_F(fxServerFormsRegistry, MissingServerKeyIs1100) {
    std::unique_ptr<qvBaseParamList, qvReleaser> list(NewServerList(9));
    qvRegistry registry;
    EXPECT_EQ(fxServerRegistryPath(kRoot, 9), u"SoftWare\\qvxTestServerForms\\Servers\\9");
    // Server 9's key was never created. The first step opens without creating, so it fails with
    // 1100, puts the registry status in the sub-error and leaves the registry closed.
    EXPECT_EQ(fxOpenServerKey(*list, registry, kRoot, 9), 1100u);
    EXPECT_NE(list->QVGetLastSubError(), 0);
    EXPECT_FALSE(registry.IsOpen());
}

TEST_F(fxServerFormsRegistry, LoadMovesLegacyNamesFirst) {
    {
        qvRegistry setup;
        ASSERT_TRUE(setup.CreateKey(qvRegRoot::LocalMachine, fxServerRegistryPath(kRoot, 4)));
        ASSERT_TRUE(setup.SetString(u"SSLImplicitPort", u"9990"));
        ASSERT_TRUE(setup.SetString(u"FtpsDisableWeakEncryption", u"0"));
        ASSERT_TRUE(setup.SetString(u"ServerName", u"Files"));
        ASSERT_TRUE(setup.SetString(u"StatMsg", u""));  // a message never becomes empty
    }
    std::unique_ptr<qvBaseParamList, qvReleaser> list(NewServerList(4));
    // Setting Port to 1 before the load shows that a value the key lacks goes back to its default
    // of 21, and that the list ends unmodified.
    list->SetValue(u"Port", u"1");
    qvRegistry registry;
    ASSERT_EQ(fxOpenServerKey(*list, registry, kRoot, 4), 0u);
    ASSERT_EQ(fxLoadServerKeys(*list, registry), 0u);
    EXPECT_EQ(list->GetValue(u"FtpsImplicitPort"), u"9990");
    EXPECT_EQ(list->GetValue(u"SSLDisableWeakEncryption"), u"0");
    EXPECT_EQ(list->GetValue(u"ServerName"), u"Files");
    // StatMsg does not allow empty, so the empty stored text falls back to the default.
    EXPECT_EQ(list->GetValue(u"StatMsg"), kStatMsg);
    EXPECT_EQ(list->GetValue(u"Port"), u"21") << "a value the key lacks gets its default";
    EXPECT_FALSE(list->IsModified());
    std::uint32_t type = 0;
    std::vector<std::uint8_t> data;
    // After the move, the older name no longer exists as a value.
    EXPECT_FALSE(registry.GetValue(u"SSLImplicitPort", type, data));
}

}  // namespace
}  // namespace qvx
