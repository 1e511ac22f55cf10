/*
 * Exercises the server settings list end to end. It covers the defaults for two server ids, the
 * live count, the XML form and its round trip, element-name matching, escaped text in every
 * section, routing of parameters by section, the typed accessors and rules, folder derivation, and
 * loading from the registry. NewServer constructs each list and applies SetDefaults for a chosen
 * id, and qvReleaser releases it. Registry tests write under LocalMachine at kRoot and delete that
 * subtree in TearDown.
 */
#include "params/fxServerParams.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "foundation/qvFormat.h"
#include "params/fxServerForms.h"

#include "params/fxServerKeys.h"
#include "platform/testing/TemporaryRegistry.h"

namespace qvx {
namespace {

// The product profile, the secret key and the loading tests read the registry: this binary has
// its own store.
[[maybe_unused]] const bool g_store = testing::UseTemporaryRegistryStore();

// Passed both to fxServerRegistryPath when creating the key and to LoadServer, so both resolve to
// the same server key.
constexpr char16_t kRoot[] = u"SoftWare\\qvxTestServerParams";

using ServerPtr = std::unique_ptr<fxServerParams, qvReleaser>;

// Uses EXPECT because ASSERT cannot be used in a function that returns a value; a failing
// SetDefaults is reported, but the list is still returned.
ServerPtr NewServer(std::uint32_t serverId) {
    ServerPtr server(new fxServerParams);
    EXPECT_EQ(server->SetDefaults(serverId), 0u);
    return server;
}

// The slot 6 form under the tag fxServerParams; comparisons treat it as the list's whole state.
qvString Xml(fxServerParams& server) {
    qvString xml;
    server.QVGetErrorXML(xml);
    return xml;
}

// Compares against the starting count, because other lists may already be alive in the process;
// leaving the block releases both lists.
TEST(fxServerParams, LiveCountFollowsConstructionAndDestruction) {
    const std::int32_t before = fxServerParams::LiveServerCount();
    {
        ServerPtr a = NewServer(1);
        ServerPtr b = NewServer(2);
        EXPECT_EQ(fxServerParams::LiveServerCount(), before + 2);
    }
    EXPECT_EQ(fxServerParams::LiveServerCount(), before);
}

// Server 1 gets a fixed server name and server 7 an empty one; every other checked default is the
// same for both ids.
TEST(fxServerParams, DefaultsOfServerOneAndAnother) {
    struct Case {
        std::uint32_t serverId;
        const char16_t* serverName;
    };
    for (const Case& c : {Case{1, u"Local Administration Server"}, Case{7, u""}}) {
        ServerPtr server = NewServer(c.serverId);
        EXPECT_EQ(server->GetLevel(), 1u);
        EXPECT_EQ(server->GetServerId(), c.serverId);
        EXPECT_EQ(server->GetServerName(), c.serverName);
        EXPECT_EQ(server->GetPort(), 21);
        EXPECT_EQ(server->GetHttpsPort(), 443u);
        EXPECT_EQ(server->GetDefaultUserQuota(), 2000u);
        EXPECT_EQ(server->GetLogToFile(), 1);
        EXPECT_EQ(server->GetLogLevel(), 1);
        EXPECT_EQ(server->GetStatsDSN(), u"QVNKVDB");
        EXPECT_EQ(server->GetUserDirectory(), u"\\usr");
        EXPECT_EQ(server->GetValue(u"StatMsg"), kStatMsg);
        // The shared keys are there with the server's inherit value 0.
        EXPECT_EQ(server->GetValue(u"MaxConnects"), u"0");
        // Cluster defaults for the server, its host from Host.
        qvString value;
        ASSERT_TRUE(server->GetParam(u"ClusterServerId", value));
        // ClusterServerId is the decimal server id; for example, id 7 reads as "7".
        EXPECT_EQ(value, qvFormat(u"%u", c.serverId));
        ASSERT_TRUE(server->GetParam(u"ClusterHost", value));
        EXPECT_EQ(value, u"");
        EXPECT_EQ(server->GetClusterParams().GetClusterEnabled(), 0);
        // The three roots carry the Windows drive letter.
        const fxServerRoots& roots = server->GetDefaultRoots();
        for (const qvString* root : {&roots.data, &roots.log, &roots.cert}) {
            // Checked first so that the two indexed reads below stay in range.
            ASSERT_GE(root->size(), 3u);
            EXPECT_EQ((*root)[0], fxWindowsDriveLetter());
            EXPECT_EQ((*root)[1], u':');
        }
    }
}

// Each key's opening tag is searched for from the end of the previous match, so the check proves
// table order and not just presence.
TEST(fxServerParams, XmlOfAFreshListHasEveryKeyThenTheSections) {
    ServerPtr server = NewServer(1);
    const qvString xml = Xml(*server);
    ASSERT_TRUE(xml.starts_with(u"<fxServerParams><RunAtStartup>1</RunAtStartup><ServerName>"));
    ASSERT_TRUE(xml.ends_with(u"</fxServerParams>"));
    std::size_t at = 0;
    for (const fxServerKeyDef& key : kServerKeys) {
        qvString open = u"<";
        open += key.name;
        open += u'>';
        const std::size_t found = xml.find(open, at);
        ASSERT_NE(found, qvString::npos) << "in order";
        at = found + open.size();
    }
    EXPECT_NE(xml.find(u"<ServerDesc></ServerDesc>"), qvString::npos) << "empty values as pairs";
    // Each section search starts where the previous one was found, so the order must be keys,
    // FXUA, FXShared, FXCluster.
    const std::size_t ua = xml.find(u"<FXUA>", at);
    const std::size_t shared = xml.find(u"<FXShared>", ua);
    const std::size_t cluster = xml.find(u"<FXCluster>", shared);
    EXPECT_NE(ua, qvString::npos);
    EXPECT_NE(shared, qvString::npos);
    EXPECT_NE(cluster, qvString::npos);

    // Clearing bit 0x01 drops the keys and FXUA but keeps FXShared and FXCluster.
    server->SetSectionMask(server->GetSectionMask() & ~FXSECTION_SERVER);
    const qvString withoutServer = Xml(*server);
    EXPECT_TRUE(withoutServer.starts_with(u"<fxServerParams><FXShared>")) << "bit 0x01 selects the keys and FXUA";
    EXPECT_EQ(withoutServer.find(u"<FXUA>"), qvString::npos);
    EXPECT_NE(withoutServer.find(u"<FXCluster>"), qvString::npos);
}

// The values contain XML special characters and touch all four parts, so an identical regenerated
// form proves both the escaping and every section reader.
TEST(fxServerParams, XmlRoundTripGivesAnEqualList) {
    ServerPtr source = NewServer(3);
    source->SetServerName(u"Files <&> \"one\"");
    source->SetValue(u"Port", u"2121");
    source->SetLogLevel(4);
    source->SetValue(u"SSLCertTimestamp", u"AAEC");
    ASSERT_TRUE(source->SetParam(u"AuthType", u"1"));
    ASSERT_TRUE(source->SetParam(u"LDAPUsersBaseDN", u"DC=corp,DC=example"));
    ASSERT_TRUE(source->SetParam(u"ClusterHost", u"10.0.0.9"));
    ASSERT_TRUE(source->SetParam(u"ClusterName", u"north"));
    ASSERT_TRUE(source->SetParam(u"MaxConnects", u"77"));
    const qvString xml = Xml(*source);

    ServerPtr copy = NewServer(3);
    // Guards against a vacuous pass: the fresh copy must differ before the XML is applied.
    EXPECT_NE(Xml(*copy), xml);
    // Cleared so that the later IsModified check shows the XML read marked the list as changed.
    copy->SetModified(false);
    ASSERT_EQ(copy->QVSetErrorXML(xml), 0u);
    EXPECT_EQ(Xml(*copy), xml);
    EXPECT_TRUE(copy->IsModified());
    EXPECT_EQ(copy->GetServerName(), u"Files <&> \"one\"");
    EXPECT_EQ(copy->GetPort(), 2121);
    EXPECT_EQ(copy->GetUserAuth().GetAuthType(), 1u);
    EXPECT_EQ(copy->GetUserAuth().GetLDAPUsersBaseDN(), u"DC=corp,DC=example");
    EXPECT_EQ(copy->GetClusterParams().GetClusterHost(), u"10.0.0.9");
    qvString value;
    ASSERT_TRUE(copy->GetParam(u"MaxConnects", value));
    EXPECT_EQ(value, u"77");
}

TEST(fxServerParams, SetXmlMatchesElementNamesWithoutCaseAndKeepsBadInput) {
    for (const char16_t* xml : {u"<fxServerParams><Port>2121</Port></fxServerParams>",
                                u"<fxServerParams><port>2121</port></fxServerParams>"}) {
        ServerPtr server = NewServer(2);
        const qvString before = Xml(*server);
        server->SetModified(false);
        ASSERT_EQ(server->QVSetErrorXML(xml), 0u);
        EXPECT_TRUE(server->IsModified());
        EXPECT_EQ(server->GetPort(), 2121);
        // 21 is the default port, so restoring it must reproduce the earlier form exactly if
        // nothing else changed.
        server->SetValue(u"Port", u"21");
        EXPECT_EQ(Xml(*server), before) << "Port alone changed";
    }
    // One text lacks the closing root tag and the other has a different root. The return code is
    // ignored; only the unchanged form is checked.
    for (const char16_t* bad : {u"<fxServerParams><Port>2121</Port>", u"<other><Port>2121</Port></other>"}) {
        ServerPtr server = NewServer(2);
        const qvString before = Xml(*server);
        server->QVSetErrorXML(bad);
        EXPECT_EQ(Xml(*server), before) << "unchanged";
    }
}

// The sections are read from the one parsed reply, so text that needed escaping in the reply
// (an escaped "&" or "<" left as it is, not in the value encoding) reaches every section.
TEST(fxServerParams, SetXmlReadsEscapedTextInEverySection) {
    ServerPtr server = NewServer(2);
    ASSERT_EQ(server->QVSetErrorXML(u"<fxServerParams><Port>2121</Port>"
                                    u"<FXUA><AuthDomainName>a&amp;b</AuthDomainName></FXUA>"
                                    u"<FXShared><Notes>x&lt;y</Notes><FXPLP><PLPPushPolicy>0</PLPPushPolicy></FXPLP>"
                                    u"<DirAccess>C:%5Cftp%5C|R&amp;W|</DirAccess></FXShared>"
                                    u"<FXCluster><ClusterName>c&amp;d</ClusterName></FXCluster></fxServerParams>"),
              0u);
    EXPECT_EQ(server->GetPort(), 2121);
    EXPECT_EQ(server->GetUserAuth().GetValue(u"AuthDomainName"), u"a&b");
    EXPECT_EQ(server->GetValue(u"Notes"), u"x<y");
    EXPECT_EQ(server->GetParceloParams().GetValue(u"PLPPushPolicy"), u"0");
    // DirAccess has its own value encoding: %5C becomes a backslash and the final bar is not kept.
    // The &amp; is plain XML escaping, which gives the single entry C:\ftp\|R&W.
    EXPECT_EQ(server->GetAccessParams().GetEntries(), std::vector<qvString>{u"C:\\ftp\\|R&W"});
    EXPECT_EQ(server->GetClusterParams().GetValue(u"ClusterName"), u"c&d");
}

// A lowercase XML element worked above, but SetParam matches map names exactly. Failed calls leave
// both the form and the map unchanged.
TEST(fxServerParams, SetParamFindsTheSectionThatHasTheName) {
    ServerPtr server = NewServer(2);
    const qvString before = Xml(*server);
    EXPECT_FALSE(server->SetParam(u"port", u"2121")) << "map names match exactly";
    EXPECT_FALSE(server->SetParam(u"NoSuchKey", u"1"));
    EXPECT_EQ(Xml(*server), before);
    EXPECT_FALSE(server->Lookup(u"NoSuchKey"));

    // ClusterHost exists only in the cluster part, so SetParam writes it there and GetParam finds
    // it there.
    EXPECT_TRUE(server->SetParam(u"ClusterHost", u"h1"));
    EXPECT_EQ(server->GetClusterParams().GetClusterHost(), u"h1");
    EXPECT_FALSE(server->Lookup(u"ClusterHost")) << "not created in the server map";
    qvString value;
    EXPECT_TRUE(server->GetParam(u"ClusterHost", value));
    EXPECT_EQ(value, u"h1");
    EXPECT_FALSE(server->GetParam(u"NoSuchKey", value));
}

TEST(fxServerParams, AccessorsAndRules) {
    ServerPtr server = NewServer(2);
    server->SetServerName(u"Files 1.2");
    qvString out;
    // The expected names show spaces and dots turned into underscores, and the second name losing
    // its last word.
    EXPECT_EQ(server->GetStatsDBName(out), u"QVNKVDB_Files_1_2");
    server->SetServerName(u"Long name.with parts");
    EXPECT_EQ(server->GetStatsDBName(out), u"QVNKVDB_Long_name_with");

    // The mask is indexed per character from 0: "0001" sets only index 3, and "000" has no index
    // 3.
    server->SetValue(u"StatsMask", u"0001");
    EXPECT_TRUE(server->IsStatsMaskSet(3));
    EXPECT_FALSE(server->IsStatsMaskSet(2));
    server->SetValue(u"StatsMask", u"000");
    EXPECT_FALSE(server->IsStatsMaskSet(3));

    EXPECT_EQ(server->GetLogFields(out, 0), kTextLogFields);
    EXPECT_EQ(server->GetLogFields(out, 1), kW3CLogFields);
    // -1 selects the current LogFormat, which defaults to 0, so the text fields are returned.
    EXPECT_EQ(server->GetDefaultLogFields(out, -1), kTextLogFields) << "LogFormat 0";

    server->SetLogRotation(3);
    // Above the signed 32-bit range, which checks that the unsigned setter and getter keep the
    // full value.
    server->SetStatsArchiveDate(4000000000u);
    server->SetAllowAnonymous(1);
    server->SetLogToFile(0);
    EXPECT_EQ(server->GetLogRotation(), 3u);
    EXPECT_EQ(server->GetStatsArchiveDate(), 4000000000u);
    EXPECT_EQ(server->GetAllowAnonymous(), 1);
    EXPECT_EQ(server->GetLogToFile(), 0);

    server->SetDatabaseDSN(u"dsn");
    server->SetDBUID(u"user");
    server->SetDBNAME(u"db");
    EXPECT_EQ(server->GetDatabaseDSN(), u"dsn");
    EXPECT_EQ(server->GetDBUID(), u"user");
    EXPECT_EQ(server->GetDBNAME(), u"db");

    qvSecretKey key;
    // An explicit key so that the password test does not use the installation's secret key, which
    // a null key would select.
    ASSERT_TRUE(key.SetHex(qvString(64, u'3')));
    ASSERT_EQ(server->SetDBPWD(u"pa ss", &key), 0u);
    EXPECT_EQ(server->GetValue(u"DBPWD").find(u"pa ss"), qvString::npos) << "never in the clear";
    qvString password;
    EXPECT_EQ(server->GetDBPWD(password, &key), 0u);
    EXPECT_EQ(password, u"pa ss");

    // A missing numeric key reads as 0 and is created.
    server->RemoveAll();
    server->SetModified(false);
    EXPECT_EQ(server->GetStatsRotation(), 0u);
    EXPECT_TRUE(server->Lookup(u"StatsRotation"));
}

// Without a BaseDataDir key, the folder is the data root plus the server name, and TempData adds
// tmp below it. A set key replaces the root-based path and still gains the trailing backslash, UNC
// paths included.
TEST(fxServerParams, FoldersComeFromKeysOrTheRoots) {
    ServerPtr server = NewServer(2);
    server->SetServerName(u"Files");
    const fxServerRoots& roots = server->GetDefaultRoots();
    qvString out;
    qvString expected = roots.data;
    expected += u"\\Files\\";
    EXPECT_EQ(server->GetBaseDataDir(out), expected);
    expected += u"tmp\\";
    EXPECT_EQ(server->GetTempDataDir(), expected);
    server->SetValue(u"BaseDataDir", u"D:\\data");
    EXPECT_EQ(server->GetBaseDataDir(out), u"D:\\data\\");
    server->SetBaseLogDir(u"\\\\host\\logs");
    EXPECT_EQ(server->GetBaseLogDir(), u"\\\\host\\logs\\");
}

class fxServerParamsRegistry : public ::testing::Test {
protected:
    void TearDown() override {
        qvRegistry registry;
        if (registry.OpenKey(qvRegRoot::LocalMachine, u"SoftWare")) registry.DeleteKey(u"qvxTestServerParams");
    }
};

// The key is created in its own scope and closed, so LoadServer has to open it itself.
TEST_F(fxServerParamsRegistry, LoadMovesLegacyNamesFirst) {
    {
        qvRegistry registry;
        ASSERT_TRUE(registry.CreateKey(qvRegRoot::LocalMachine, fxServerRegistryPath(kRoot, 4)));
        ASSERT_TRUE(registry.SetString(u"ServerName", u"Loaded"));
        ASSERT_TRUE(registry.SetString(u"Port", u"2021"));
        // Stored only under the legacy name; FtpsImplicitPort reading 9990 after the load shows
        // the name was moved before the keys were read.
        ASSERT_TRUE(registry.SetString(u"SSLImplicitPort", u"9990"));
    }
    ServerPtr server = NewServer(4);
    qvRegistry registry;
    ASSERT_EQ(server->LoadServer(registry, kRoot, 4), 0u);
    EXPECT_EQ(server->GetServerName(), u"Loaded");
    EXPECT_EQ(server->GetPort(), 2021);
    EXPECT_EQ(server->GetFtpsImplicitPort(), 9990u);
    std::uint32_t type = 0;
    std::vector<std::uint8_t> data;
    // registry is still open on the server key after LoadServer, so this reads that key directly.
    EXPECT_FALSE(registry.GetValue(u"SSLImplicitPort", type, data)) << "moved";

    ServerPtr missing = NewServer(5);
    qvRegistry other;
    // Server 5's key was never created, so opening it fails with 1100.
    EXPECT_EQ(missing->LoadServer(other, kRoot, 5), 1100u) << "the server's key must exist";
}

}  // namespace
}  // namespace qvx
