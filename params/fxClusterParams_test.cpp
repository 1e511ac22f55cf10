/*
 * Tests the cluster settings: defaults for a server id, the exact XML text in table order, a round
 * trip between two lists, reading from other layouts, and extra parameters written after the
 * table.
 */
#include "params/fxClusterParams.h"

#include <gtest/gtest.h>

#include "platform/Utf8.h"

namespace qvx {
namespace {

TEST(fxClusterParams, DefaultsForTheServer) {
    fxClusterParams cluster(4);
    EXPECT_EQ(cluster.GetCount(), 8);
    EXPECT_EQ(cluster.GetValue(u"ClusterServerId"), u"4");
    EXPECT_EQ(cluster.GetClusterHost(), u"0.0.0.0");
    EXPECT_EQ(cluster.GetValue(u"ClusterEnabled"), u"0");
    EXPECT_EQ(cluster.GetValue(u"ClusterId"), u"");
    // Signed keys are numbers and string keys are text.
    EXPECT_EQ(cluster.Find(u"ClusterPriority")->GetType(), QVPARAM_NUMBER);
    EXPECT_EQ(cluster.Find(u"ClusterDmzList")->GetType(), QVPARAM_TEXT);
    // Adding the defaults in the constructor does not mark the list modified.
    EXPECT_FALSE(cluster.IsModified());
}

TEST(fxClusterParams, XmlFormIsInDefinitionOrder) {
    fxClusterParams cluster(1);
    cluster.SetValue(u"ClusterName", u"North Hall");
    cluster.SetClusterHost(u"10.0.0.7");
    qvString xml;
    ASSERT_EQ(cluster.GetXML(xml, u"FXCluster"), 0u);
    // Empty values are self-closing, the space in the name is escaped and the dotted host is
    // written as is.
    EXPECT_EQ(xml,
              u"<FXCluster><ClusterId/><ClusterName>North%20Hall</ClusterName><ClusterServerId>1</ClusterServerId>"
              u"<ClusterHost>10.0.0.7</ClusterHost><ClusterEnabled>0</ClusterEnabled>"
              u"<ClusterNodeType>0</ClusterNodeType><ClusterPriority>0</ClusterPriority><ClusterDmzList/>"
              u"</FXCluster>");
    qvString viaSlot;
    EXPECT_EQ(cluster.QVGetErrorXML(viaSlot), xml);
}

TEST(fxClusterParams, XmlRoundTripAndReading) {
    fxClusterParams source(2);
    source.SetValue(u"ClusterId", u"{A1B2}");
    source.SetValue(u"ClusterDmzList", u"dmz1|dmz 2|");
    source.SetClusterEnabled(1);
    source.SetClusterNodeType(2);
    qvString xml;
    ASSERT_EQ(source.GetXML(xml, u"FXCluster"), 0u);

    // Built with another server id, so a matching ClusterServerId shows the value came from the
    // XML.
    fxClusterParams target(0);
    ASSERT_EQ(target.QVSetErrorXML(xml), 0u);
    for (const char16_t* key : fxClusterParams::kKeys)
        EXPECT_EQ(target.GetValue(key), source.GetValue(key)) << platform::Utf16ToUtf8(key);
    EXPECT_EQ(target.GetClusterEnabled(), 1);
    EXPECT_EQ(target.GetClusterNodeType(), 2);

    struct Case {
        const char16_t* xml;
        const char16_t* host;  // ClusterHost afterwards
    };
    for (const Case& c : {
             Case{u"<FXCluster><clusterhost>1.2.3.4</clusterhost></FXCluster>", u"1.2.3.4"},  // any case
             Case{u"<fxServerParams><FXCluster><ClusterHost>5.6.7.8</ClusterHost></FXCluster></fxServerParams>",
                  u"5.6.7.8"},  // the section inside the server form
             Case{u"<FXShared><ClusterHost>9.9.9.9</ClusterHost></FXShared>", u"0.0.0.0"},  // other tag
             Case{u"<FXCluster><ClusterHost>1.1.1.1</ClusterHost>", u"0.0.0.0"},  // does not parse
             Case{u"<FXCluster><Unknown>1</Unknown></FXCluster>", u"0.0.0.0"},
         }) {
        fxClusterParams cluster(3);
        cluster.SetXML(c.xml, u"FXCluster");
        EXPECT_EQ(cluster.GetClusterHost(), c.host);
        EXPECT_EQ(cluster.GetCount(), 8) << "unknown elements add no key";
    }
}

TEST(fxClusterParams, ExtraParametersAreWrittenAfterTheTable) {
    fxClusterParams cluster(1);
    // SetValue on a name outside the table adds a ninth parameter.
    cluster.SetValue(u"ClusterNote", u"x");
    qvString xml;
    ASSERT_EQ(cluster.GetXML(xml, u"FXCluster"), 0u);
    EXPECT_TRUE(xml.ends_with(u"<ClusterDmzList/><ClusterNote>x</ClusterNote></FXCluster>"));
}

}  // namespace
}  // namespace qvx
