#pragma once
// The cluster settings of a server: which cluster it belongs to, its place and role in it. They
// travel inside the server settings under the tag "FXCluster".
#include <array>
#include <cstdint>

#include "parambase/qvBaseParamList.h"

namespace qvx {

class fxClusterParams : public qvBaseParamList {
public:
    // The keys in definition order (also the order of the XML form).
    static constexpr std::array<const char16_t*, 8> kKeys = {
        u"ClusterId",       u"ClusterName",     u"ClusterServerId", u"ClusterHost",
        u"ClusterEnabled",  u"ClusterNodeType", u"ClusterPriority", u"ClusterDmzList"};

    explicit fxClusterParams(std::uint32_t serverId = 0);

    // Slots 6 and 7: the XML form under the tag "FXCluster".
    qvString& QVGetErrorXML(qvString& out) override;
    std::uint32_t QVSetErrorXML(qvStringView xml) override;

    // "<tag>", the keys in definition order ("<name/>" for an empty value, else the encoded
    // value), any other parameter the list has come to hold, "</tag>". Returns the error.
    std::uint32_t GetXML(qvString& out, qvStringView tag) override;

    // Error := 0, then the keys with their defaults for the server id. Returns the error.
    std::uint32_t SetDefaults(std::uint32_t serverId);

    qvString GetClusterHost() { return GetValue(u"ClusterHost", nullptr); }
    void SetClusterHost(qvStringView host) { SetValue(u"ClusterHost", host); }
    std::int32_t GetClusterEnabled() { return GetLong(u"ClusterEnabled", 0); }
    void SetClusterEnabled(std::int32_t enabled) { SetSigned(u"ClusterEnabled", enabled); }
    std::int32_t GetClusterNodeType() { return GetLong(u"ClusterNodeType", 0); }
    void SetClusterNodeType(std::int32_t type) { SetSigned(u"ClusterNodeType", type); }
};

}  // namespace qvx
