/*
 * Defines a group's settings on top of the shared item settings: a fixed table of group keys,
 * defaults tied to a server and group id, loading from its server's registry path, and the member
 * list. Members may be generated through the owning server's GenMembers; m_bMembersGenerated
 * records that, and LoadGroup and OnXMLRead clear it so the next GetMembers asks again. OnLoaded
 * runs only after a whole load succeeds.
 */
#include "params/fxGroupParams.h"

#include "foundation/qvFormat.h"
#include "params/fxServerForms.h"
#include "params/fxServerParams.h"

namespace qvx {
namespace {

using K = fxItemKeyKind;

// The group keys in their XML order.
constexpr fxItemKeyDef kGroupKeys[] = {
    {u"GroupId", K::Id},
    {u"GroupName", K::Text},
    {u"Members", K::Text},
    {u"HomeDirEnabled", K::Number, 0},
    {u"HomeDir", K::Text},
    {u"AlwaysAllowLogin", K::Number, 0},
};

const std::vector<qvString>& GroupKeyNames() {
    // Built once from the table and shared by every group, so the span handed out stays valid.
    static const std::vector<qvString> names = fxItemKeyNames(kGroupKeys);
    return names;
}

}  // namespace

fxGroupParams::fxGroupParams(fxServerParams* owner, std::uint32_t groupId, fxOwnerHold hold)
    : fxItemParams(owner, hold, GroupKeyNames()) {
    // A group without an owner takes server id 0.
    SetDefaults(owner ? owner->GetServerId() : 0, groupId);
}

std::span<const qvString> fxGroupParams::KeyNames() { return GroupKeyNames(); }

qvString& fxGroupParams::QVGetErrorXML(qvString& out) {
    GetXML(out, kTag);
    return out;
}

std::uint32_t fxGroupParams::QVSetErrorXML(qvStringView xml) { return SetXML(xml, kTag); }

std::uint32_t fxGroupParams::SetDefaults(std::uint32_t serverId, std::uint32_t groupId) {
    return ErrorOperation([&] {
        SetLevel(2);
        // Shared defaults come first at level 2; if they fail, the group keys are not defined.
        if (fxSharedParams::SetDefaults(serverId, 2) != 0) return;
        DefineOwnKeys(kGroupKeys, groupId);
    });
}

void fxGroupParams::OnLoaded() {
    qvAutoLock lock(m_csErrorHandler);
    // Exceptions from the refresh are swallowed.
    qvGuarded([&] { RefreshServerEntry(); }, [] {});
}

std::uint32_t fxGroupParams::LoadGroup(qvRegistry& registry, qvStringView registryPath, std::uint32_t serverId,
                                       std::uint32_t groupId) {
    const std::uint32_t error = ErrorOperation([&] {
        // For group 5 the path is the server's path followed by \Groups\5.
        const qvString path = fxServerRegistryPath(registryPath, serverId) + qvFormat(u"\\Groups\\%u", groupId);
        if (fxOpenSettingsKey(*this, registry, path) != 0) return;
        const std::vector<qvString>& names = GroupKeyNames();
        if (LoadFromRegistry(registry, names.data(), names.size()) != 0) return;
        if (LoadShared(registry) != 0) return;
        m_bMembersGenerated = false;
    });
    if (error == 0) OnLoaded();
    return error;
}

bool fxGroupParams::GetParam(qvStringView name, qvString& out) {
    // Members goes through GetMembers, so a read by name can trigger generation.
    if (name != u"Members") return fxItemParams::GetParam(name, out);
    out = GetMembers();
    return true;
}

qvString& fxGroupParams::GetHomeDir(qvString& out) {
    qvAutoLock lock(m_csErrorHandler);
    return qvGuarded(
        [&]() -> qvString& {
            // An enabled home directory uses the group's own; otherwise the owner's base data
            // directory, or empty without an owner. On an exception out is returned as it stood.
            if (GetHomeDirEnabled() != 0) return out = GetValue(u"HomeDir");
            if (GetOwner() == nullptr) return out = qvString();
            return GetOwner()->GetBaseDataDir(out);
        },
        [&]() -> qvString& { return out; });
}

qvString fxGroupParams::GetMembers() {
    qvAutoLock lock(m_csErrorHandler);
    return qvGuarded(
        [&] {
            fxServerParams* owner = GetOwner();
            // Generation needs an owner with a nonzero authentication type and a group name; a
            // failure copies the owner's error and keeps the stored list.
            if (!m_bMembersGenerated && owner != nullptr && owner->GetUserAuth().GetAuthType() != 0) {
                const qvString name = GetGroupName();
                qvString ids;
                if (!name.empty()) {
                    if (owner->GenMembers(name, ids) == 0) {
                        // The directory gives "5|9|"; the stored list has its leading bar.
                        if (!ids.empty()) ids.insert(ids.begin(), u'|');
                        SetValue(u"Members", ids);
                        m_bMembersGenerated = true;
                    } else {
                        QVCopyError(*owner);
                    }
                }
            }
            return GetValue(u"Members");
        },
        [] { return qvString(); });
}

bool fxGroupParams::AddMember(std::uint32_t userId) {
    qvAutoLock lock(m_csErrorHandler);
    qvString members = GetMembers();
    // When fxIdListAdd reports no change, the list is not written and false comes back.
    if (!fxIdListAdd(members, userId)) return false;
    SetValue(u"Members", members);
    return true;
}

void fxGroupParams::OnXMLRead() { m_bMembersGenerated = false; }

}  // namespace qvx
