/*
 * Holds one user's settings. The key table feeds the fxItemParams base, and the defaults depend on
 * whether the owner uses its own user database (AuthType 0). After a load, a parent chain is built
 * from the user's groups. GetHomeDir reads chain entries from index 1 on, so group home folders
 * only count once BuildParentChain has run. m_csErrorHandler guards the object as a whole, and
 * m_csInheritance guards the chain while it is rebuilt or walked. The password getter and setter
 * go through the secret-setting helpers under the CreationDateTime key.
 */
#include "params/fxUserParams.h"

#include "foundation/qvRegistry.h"
#include "parambase/fxAppConfig.h"
#include "params/fxGroupParams.h"
#include "params/fxPathRules.h"
#include "params/fxServerParams.h"
#include "params/fxServerValues.h"

namespace qvx {
namespace {

using K = fxItemKeyKind;

// The user keys in their XML order.
constexpr fxItemKeyDef kUserKeys[] = {
    {u"UserId", K::Id},
    {u"Username", K::Text},
    {u"CreationDateTime", K::Binary},  // the password
    {u"PwdType", K::Number, 0},
    {u"ForceComplexPassword", K::Number, 0},
    {u"FullName", K::Text},
    {u"EmailAddress", K::Text},
    {u"Membership", K::Text},  // by the owner's AuthType, see SetDefaults
    {u"BadPassVal", K::Number, 0},
    {u"LasLoginDate", K::Number, 0},
    {u"CreateHomeDir", K::Number, 0},
    {u"PassChangeDate", K::Number, 0},
    {u"SecurityPhrase", K::Binary},
    {u"AlwaysAllowLogin", K::Number, 2},
    {u"Enabled", K::Number, 2},
    {u"HomeDir", K::Text},
    {u"HomeDirInherit", K::Number, 1},
    {u"SSLCertName", K::Text},
    {u"SSLCertTimestamp", K::Binary},
    {u"SFTPHostKeyName", K::Text},
    {u"SFTPHKTimestamp", K::Binary},
    {u"pwspTimeFormat", K::Text, 0, u"dd-NNN-yyyy HH:mm"},
    {u"pwspMaxFileTableRows", K::Text, 0, u"20"},
    {u"pwspPermFormat", K::Text, 0, u"0"},
    {u"PrimaryGroupId", K::Number, 0},
};

// Built once on first use and shared by every user object; the constructor passes this same vector
// to the base class.
const std::vector<qvString>& UserKeyNames() {
    static const std::vector<qvString> names = fxItemKeyNames(kUserKeys);
    return names;
}

// The groups stored in the registry under the product's root.
bool LoadGroupFromRegistry(std::uint32_t serverId, std::uint32_t groupId, fxGroupParams& group) {
    qvRegistry registry;
    // LoadGroup reports success as 0; any other result makes the caller leave this group out of
    // the chain.
    return group.LoadGroup(registry, fxAppConfig::Instance().GetString(0), serverId, groupId) == 0;
}

}  // namespace

fxUserParams::fxUserParams(fxServerParams* owner, std::uint32_t userId, fxOwnerHold hold)
    : fxItemParams(owner, hold, UserKeyNames()) {
    // With no owner the defaults are made for server id 0.
    SetDefaults(owner ? owner->GetServerId() : 0, userId);
}

std::span<const qvString> fxUserParams::KeyNames() { return UserKeyNames(); }

qvString& fxUserParams::QVGetErrorXML(qvString& out) {
    GetXML(out, kTag);
    return out;
}

std::uint32_t fxUserParams::QVSetErrorXML(qvStringView xml) { return SetXML(xml, kTag); }

std::uint32_t fxUserParams::SetDefaults(std::uint32_t serverId, std::uint32_t userId) {
    // Each step returns early when it fails, so a failure in the shared defaults leaves the user
    // keys and Membership undefined.
    return ErrorOperation([&] {
        SetLevel(3);
        if (fxSharedParams::SetDefaults(serverId, 2) != 0) return;
        // Group 1 is where every user of the server's own user database starts.
        const bool ownDatabase = GetOwner() == nullptr || GetOwner()->GetUserAuth().GetAuthType() == 0;
        // With any AuthType other than 0, Membership starts empty, so the chain gets no group
        // entries until one is added.
        const qvStringView membership = ownDatabase ? u"|1|" : u"";
        if (DefineOwnKeys(kUserKeys, userId) != 0) return;
        // The table gives Membership no default; it is added here, after the table's keys, with
        // the value chosen above.
        AddString(u"Membership", membership, membership);
    });
}

void fxUserParams::SetGroupSource(fxGroupSource source) {
    qvAutoLock lock(m_csErrorHandler);
    // Assigned under the same lock that OnLoaded takes, so OnLoaded never reads a source that is
    // only half replaced.
    m_groupSource = std::move(source);
}

void fxUserParams::OnLoaded() {
    qvAutoLock lock(m_csErrorHandler);
    if (m_groupSource) {
        BuildParentChain(m_groupSource);
        return;
    }
    BuildParentChain([this](std::uint32_t groupId, fxGroupParams& group) {
        // The server id is read when each group is loaded, not when the lambda is made; with no
        // owner it is 0.
        const std::uint32_t serverId = GetOwner() ? GetOwner()->GetServerId() : 0;
        return LoadGroupFromRegistry(serverId, groupId, group);
    });
}

void fxUserParams::BuildParentChain(const fxGroupSource& source) {
    qvAutoLock lock(m_csErrorHandler);
    qvGuarded(
        [&] {
            qvAutoLock chain(m_csInheritance);
            RefreshServerEntry();
            // Entry 0 (the server) is refreshed and kept. Only the group entries are dropped, so
            // calling this again does not add the groups twice.
            ReleaseParentsFrom(1);
            // Entries follow Membership order: "|1|7|" puts group 1 at index 1 and group 7 at
            // index 2.
            for (const std::uint32_t groupId : fxIdListIds(GetMembership())) {
                const qvRef<fxGroupParams> group = qvRef<fxGroupParams>::Adopt(new fxGroupParams(GetOwner(), groupId));
                if (!source || !source(groupId, *group)) continue;  // left out of the chain
                // The chain keeps a flat copy of the group's values and its level. The group
                // object itself lives only for this loop pass.
                auto* copy = new qvBaseParamList;
                group->CopyTo(*copy);
                copy->SetLevel(group->GetLevel());
                AddParent(copy);
            }
        },
        [] {});
}

qvString& fxUserParams::GetHomeDir(qvString& out, std::uint32_t* inheritedOut) {
    qvAutoLock lock(m_csErrorHandler);
    return qvGuarded(
        [&]() -> qvString& {
            const qvString userName = fxPathComponent(GetUsername());
            qvString home = GetValue(u"HomeDir");
            // For example, with HomeDir empty, user "alice" gets the owner's user-data folder
            // joined with "alice". With no owner the result starts empty before the backslash is
            // added.
            if (home.empty() || !fxIsUsablePath(home))
                home = GetOwner() ? fxJoinPath(GetOwner()->GetUserDataDir(), userName) : qvString();
            fxEnsureTrailingBackslash(home);
            if (inheritedOut) *inheritedOut = 0;
            const std::int32_t primary = GetPrimaryGroupId();
            if (GetHomeDirInherit() != 0) {
                qvAutoLock chain(m_csInheritance);
                // Index 0 is the server, so the search starts at 1, and the first group that
                // qualifies wins.
                for (std::size_t i = 1; i < GetParentCount(); ++i) {
                    qvBaseParamList* group = GetParent(i);
                    if (group == nullptr) continue;
                    const std::uint32_t groupId = group->GetUInt(u"GroupId", 0);
                    const std::int32_t enabled = group->GetLong(u"HomeDirEnabled", 0);
                    if (groupId == 0 || enabled == 0) continue;
                    // Primary id 0 accepts any group. With primary 7 and both groups of "|1|7|"
                    // enabled, group 1 is skipped and group 7 is used.
                    if (primary != 0 && static_cast<std::uint32_t>(primary) != groupId) continue;
                    home = group->GetValue(u"HomeDir");
                    // Only HomeDirEnabled 2 appends the user name; any other non-zero value uses
                    // the group's HomeDir as it is.
                    if (enabled == 2) home = fxJoinPath(home, userName);
                    fxEnsureTrailingBackslash(home);
                    if (inheritedOut) *inheritedOut = 1;
                    break;
                }
            }
            // If the body fails, the fallback lambda returns `out` unchanged.
            return out = std::move(home);
        },
        [&]() -> qvString& { return out; });
}

std::uint32_t fxUserParams::SetPassword(qvStringView password, const qvSecretKey* key) {
    qvAutoLock lock(m_csErrorHandler);
    // The error state is cleared first, so an error recorded afterwards comes from this call
    // alone.
    QVSetError(0, 0);
    return fxSetSecretSetting(*this, u"CreationDateTime", password, key);
}

std::uint32_t fxUserParams::GetPassword(qvString& password, const qvSecretKey* key) {
    qvAutoLock lock(m_csErrorHandler);
    QVSetError(0, 0);
    return fxGetSecretSetting(*this, u"CreationDateTime", password, key);
}

}  // namespace qvx
