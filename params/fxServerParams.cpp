/*
 * Implements the settings list of one server. The constructor applies the server-0 defaults and
 * then builds the template group and user; a later SetDefaults call re-targets them to the real
 * server id. XML output, XML input, parameter lookup and loading all walk the parts in one fixed
 * order: the server keys in the inherited map, the authentication part m_auth, the shared base
 * part, then m_cluster. Each operation runs inside ErrorOperation, stops at the first failing
 * step, and copies a failing part's error onto this list with QVCopyError. A process-wide atomic
 * counter tracks how many lists are alive.
 */
#include "params/fxServerParams.h"

#include <atomic>

#include "foundation/qvXMLElement.h"
#include "parambase/fxAppConfig.h"
#include "params/fxGroupParams.h"
#include "params/fxServerForms.h"
#include "params/fxServerKeys.h"
#include "params/fxUserParams.h"

namespace qvx {
namespace {

constexpr char16_t kTag[] = u"fxServerParams";

// Atomic so that lists created and destroyed on different threads still keep an exact count; the
// constructor increments it and the destructor decrements it.
std::atomic<std::int32_t> g_liveServers{0};

}  // namespace

fxServerParams::fxServerParams() {
    ++g_liveServers;
    // The templates do not exist yet, so the null checks in SetDefaults skip them; they are then
    // created here with id 0.
    SetDefaults(0);
    m_templateGroup.reset(new fxGroupParams(this, 0, fxOwnerHold::Template));
    m_templateUser.reset(new fxUserParams(this, 0, fxOwnerHold::Template));
}

fxServerParams::~fxServerParams() {
    // The templates were given this list as their owner, so they are released explicitly, user
    // first, while every other member is still intact.
    m_templateUser.reset();
    m_templateGroup.reset();
    --g_liveServers;
}

std::int32_t fxServerParams::LiveServerCount() { return g_liveServers.load(); }

qvString& fxServerParams::QVGetErrorXML(qvString& out) {
    GetXML(out, kTag);
    return out;
}

std::uint32_t fxServerParams::QVSetErrorXML(qvStringView xml) { return SetXML(xml, kTag); }

// Each step returns early on failure, so later parts keep their previous values. Errors from
// m_auth, m_cluster and the templates are copied onto this list; failures from the inherited
// SetDefaults and from fxDefineServerKeys are returned without a copy.
std::uint32_t fxServerParams::SetDefaults(std::uint32_t serverId) {
    return ErrorOperation([&] {
        SetLevel(1);
        if (fxSharedParams::SetDefaults(serverId, 0) != 0) return;
        if (m_auth.Configure(serverId) != 0) {
            QVCopyError(m_auth);
            return;
        }
        const fxAppConfig& profile = fxAppConfig::Instance();
        if (fxDefineServerKeys(*this, serverId, profile.GetProfile()) != 0) return;
        // The id is stored only after the keys are defined, so an earlier failure leaves
        // m_dwServerId at its old value.
        m_dwServerId = serverId;
        m_roots = fxDefaultServerRoots(fxWindowsDriveLetter(), profile);
        if (m_cluster.SetDefaults(serverId) != 0) {
            QVCopyError(m_cluster);
            return;
        }
        // Host was just defined, so ClusterHost starts as the server's Host; a fresh list has an
        // empty Host, so ClusterHost is empty too.
        qvString host;
        Lookup(u"Host", &host);
        m_cluster.SetClusterHost(host);
        m_cluster.SetClusterEnabled(0);
        m_cluster.SetClusterNodeType(0);
        // The templates follow the server (the constructor makes them after its own defaults).
        if (m_templateGroup && m_templateGroup->SetDefaults(serverId, 0) != 0) {
            QVCopyError(*m_templateGroup);
            return;
        }
        if (m_templateUser && m_templateUser->SetDefaults(serverId, 0) != 0) QVCopyError(*m_templateUser);
    });
}

// The text is built in a local string and moved into out only at the end, so on any failure out
// keeps its previous content.
std::uint32_t fxServerParams::GetXML(qvString& out, qvStringView tag) {
    return ErrorOperation([&] {
        qvString xml;
        xml += u"<";
        xml += tag;
        xml += u">";
        if (GetSectionMask() & FXSECTION_SERVER) {
            fxAppendServerKeysXML(*this, xml);
            qvString auth;
            xml += m_auth.QVGetErrorXML(auth);
        }
        qvString part;
        if (fxSharedParams::GetXML(part, kSharedSectionTag) != 0) return;
        xml += part;
        // Cleared before reuse so that only the cluster text is appended next, whatever the
        // cluster writer does with existing content.
        part.clear();
        if (m_cluster.GetXML(part, kClusterSectionTag) != 0) {
            QVCopyError(m_cluster);
            return;
        }
        xml += part;
        xml += u"</";
        xml += tag;
        xml += u">";
        out = std::move(xml);
    });
}

// A missing root is not an error and changes nothing. The sections are read in the order auth,
// shared, cluster. A failing section stops the ones after it, but keys already read stay changed.
std::uint32_t fxServerParams::SetXMLElement(qvXMLElement& scope, qvStringView tag) {
    return ErrorOperation([&] {
        qvXMLElement* root = scope.FindElement(tag);
        if (root == nullptr) return;
        fxReadServerKeysXML(*this, *root);
        // Each section is read from its element of the one parsed tree, as its own reader would
        // read the section's markup.
        if (qvXMLElement* auth = root->FindElement(kAuthSectionTag);
            auth != nullptr && m_auth.SetXMLElement(*auth, kAuthSectionTag) != 0) {
            QVCopyError(m_auth);
            return;
        }
        if (qvXMLElement* shared = root->FindElement(kSharedSectionTag);
            shared != nullptr && fxSharedParams::SetXMLElement(*shared, kSharedSectionTag) != 0)
            return;
        if (qvXMLElement* cluster = root->FindElement(kClusterSectionTag);
            cluster != nullptr && m_cluster.SetXMLElement(*cluster, kClusterSectionTag) != 0)
            QVCopyError(m_cluster);
    });
}

// The lock is held for the whole search. The first part that has the name wins, so a name in the
// server map hides the same name in m_auth or m_cluster. The fallback lambda makes the result
// false.
bool fxServerParams::GetParam(qvStringView name, qvString& out) {
    qvAutoLock lock(m_csErrorHandler);
    return qvGuarded(
        [&] {
            if (Lookup(name, &out)) return true;
            if (m_auth.Lookup(name, &out)) return true;
            if (m_cluster.Lookup(name, &out)) return true;
            return fxSharedParams::GetParam(name, out);
        },
        [] { return false; });
}

// Only a name that already exists in a part is written there. Unknown names go to the shared part,
// which the tests show returns false without creating the name.
bool fxServerParams::SetParam(qvStringView name, qvStringView value) {
    qvAutoLock lock(m_csErrorHandler);
    return qvGuarded(
        [&] {
            if (Lookup(name)) {
                SetValue(name, value);
                return true;
            }
            if (m_auth.Lookup(name)) {
                m_auth.SetValue(name, value);
                return true;
            }
            if (m_cluster.Lookup(name)) {
                m_cluster.SetValue(name, value);
                return true;
            }
            return fxSharedParams::SetParam(name, value);
        },
        [] { return false; });
}

// Stops at the error from fxOpenServerKey. The shared keys load for every opened key, whether or
// not bit 0x01 selects the server keys.
std::uint32_t fxServerParams::LoadServer(qvRegistry& registry, qvStringView registryPath, std::uint32_t serverId) {
    return ErrorOperation([&] {
        if (fxOpenServerKey(*this, registry, registryPath, serverId) != 0) return;
        if ((GetSectionMask() & FXSECTION_SERVER) && fxLoadServerKeys(*this, registry) != 0) return;
        LoadShared(registry);
    });
}

// ids is cleared first, so it stays empty when configuration fails. QVCopyError runs on both
// paths, so this list always ends with m_auth's error state, success included.
std::uint32_t fxServerParams::GenMembers(qvStringView groupName, qvString& ids) {
    return ErrorOperation([&] {
        ids.clear();
        if (m_auth.Configure(m_dwServerId) == 0) {
            // The stored forms move as they are: the password stays sealed.
            for (const char16_t* name : {u"DatabaseDSN", u"DBUID", u"DBPWD", u"DBNAME"}) {
                qvString value;
                Lookup(name, &value);
                m_auth.SetValue(name, value);
            }
            qvString list;
            m_auth.GenMembers(groupName, ids, list);
        }
        QVCopyError(m_auth);
    });
}

// Both copies are written under the same lock so that this map and m_auth agree on the database
// setting.
void fxServerParams::SetDatabaseSetting(qvStringView name, qvStringView value) {
    qvAutoLock lock(m_csErrorHandler);
    SetValue(name, value);
    m_auth.SetValue(name, value);
}

// The context is rebuilt on every call from the current id, roots and drive letter, so changes
// made after SetDefaults are seen. The fallback lambda returns an empty folder.
qvString fxServerParams::Dir(fxServerDir dir) {
    qvAutoLock lock(m_csErrorHandler);
    return qvGuarded(
        [&] {
            const fxServerDirContext context{m_dwServerId, m_roots, fxWindowsDriveLetter(), nullptr};
            return fxGetServerDir(*this, dir, context);
        },
        [] { return qvString(); });
}

// Assigns the folder to out and returns it, so callers can use the result directly; for example,
// BaseDataDir "D:\data" gives "D:\data\" in the tests.
qvString& fxServerParams::GetBaseDataDir(qvString& out) { return out = Dir(fxServerDir::BaseData); }

}  // namespace qvx
