/*
 * Builds the cluster settings list from eight keys and writes its XML form with those keys first,
 * in table order, then any other parameter the list holds. Reading uses the base list's SetXML
 * under the same "FXCluster" tag, so only names already present take values.
 */
#include "params/fxClusterParams.h"

#include <algorithm>

#include "foundation/qvFormat.h"
#include "foundation/qvuStrings.h"

namespace qvx {
namespace {

constexpr char16_t kTag[] = u"FXCluster";

bool IsTableKey(qvStringView name) {
    // Exact comparison with the table's spelling.
    return std::any_of(fxClusterParams::kKeys.begin(), fxClusterParams::kKeys.end(),
                       [&](const char16_t* key) { return name == key; });
}

}  // namespace

fxClusterParams::fxClusterParams(std::uint32_t serverId) { SetDefaults(serverId); }

qvString& fxClusterParams::QVGetErrorXML(qvString& out) {
    GetXML(out, kTag);
    return out;
}

std::uint32_t fxClusterParams::QVSetErrorXML(qvStringView xml) { return SetXML(xml, kTag); }

std::uint32_t fxClusterParams::GetXML(qvString& out, qvStringView tag) {
    return ErrorOperation([&] {
        qvString xml = qvFormat(u"<%s>", tag);
        qvString element;
        for (const char16_t* key : kKeys) {
            qvString value;
            // A table key missing from the list is skipped rather than written empty.
            if (!Lookup(key, &value)) continue;
            xml += MakeXMLElement(element, key, value);
        }
        qvString name;
        qvBaseParam* param = nullptr;
        for (qvParamPosition at = GetStartPosition(); at != nullptr;) {
            GetNextAssoc(at, name, param);
            // Table keys were written above, so only the others are added here, in the list's
            // iteration order.
            if (!IsTableKey(name)) xml += MakeXMLElement(element, name, param->GetValue());
        }
        xml += qvFormat(u"</%s>", tag);
        out = std::move(xml);
    });
}

std::uint32_t fxClusterParams::SetDefaults(std::uint32_t serverId) {
    return ErrorOperation([&] {
        AddString(u"ClusterId", u"");
        AddString(u"ClusterName", u"");
        // The server id is both the value and the default.
        AddSigned(u"ClusterServerId", static_cast<std::int32_t>(serverId), static_cast<std::int32_t>(serverId));
        AddString(u"ClusterHost", u"0.0.0.0");
        AddSigned(u"ClusterEnabled", 0, 0);
        AddSigned(u"ClusterNodeType", 0, 0);
        AddSigned(u"ClusterPriority", 0, 0);
        AddString(u"ClusterDmzList", u"");
    });
}

}  // namespace qvx
