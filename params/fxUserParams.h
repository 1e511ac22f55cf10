#pragma once
// The settings of one user of a server: id, name, password (kept as an encrypted setting blob),
// contact and account details, group membership (an id list "|1|7|"), home folder rules and the
// shared settings. Values the user leaves to "inherit" come from the user's groups (the one
// listed last first) and then from the server.
#include <cstdint>
#include <functional>

#include "foundation/qvSecretKey.h"
#include "params/fxItemParams.h"

namespace qvx {

class fxGroupParams;

// Fills `group` (made for the user's server) with the settings of group `groupId`; false when
// they cannot be had.
using fxGroupSource = std::function<bool(std::uint32_t groupId, fxGroupParams& group)>;

class fxUserParams : public fxItemParams {
public:
    static constexpr char16_t kTag[] = u"fxUserParams";

    // The defaults of user `userId` of `owner` (null: a user of no server, id 0).
    explicit fxUserParams(fxServerParams* owner, std::uint32_t userId = 0,
                          fxOwnerHold hold = fxOwnerHold::Reference);

    // The own keys in their XML order.
    static std::span<const qvString> KeyNames();

    // Slots 6 and 7: the XML form under the tag "fxUserParams".
    qvString& QVGetErrorXML(qvString& out) override;
    std::uint32_t QVSetErrorXML(qvStringView xml) override;

    // Level 3; the shared defaults (inherit value 2); Membership "|1|" when the owner keeps its
    // own user database (AuthType 0, or no owner), else empty; the 25 user keys. Returns the
    // error.
    std::uint32_t SetDefaults(std::uint32_t serverId, std::uint32_t userId);
    using fxSharedParams::SetDefaults;

    // Rebuilds the parent chain with the group source (by default the groups stored in the
    // registry under the product's root).
    void OnLoaded() override;
    // Entry 0 from the owner's settings, then a copy of each group of Membership, in its order,
    // that `source` can give; a group it cannot give is left out.
    void BuildParentChain(const fxGroupSource& source);
    void SetGroupSource(fxGroupSource source);

    // The user's home folder, ending in a backslash: HomeDir when it is a usable path, else the
    // owner's user-data folder joined with the user name; then, when HomeDirInherit is set, the
    // home folder of the first group in the chain that has one enabled and is the primary group
    // (or no primary group is set): the group's HomeDir, joined with the user name when the
    // group's HomeDirEnabled is 2. `inheritedOut` (may be null) says whether a group gave it.
    virtual qvString& GetHomeDir(qvString& out, std::uint32_t* inheritedOut = nullptr);

    // The password is kept under CreationDateTime as an encrypted setting blob (at most 1023
    // bytes). `key` null: the installation's secret key. Returns 0 or the error.
    std::uint32_t SetPassword(qvStringView password, const qvSecretKey* key = nullptr);
    std::uint32_t GetPassword(qvString& password, const qvSecretKey* key = nullptr);

    bool IsMemberOf(std::uint32_t groupId) { return fxIdListContains(GetMembership(), groupId); }

    std::uint32_t GetUserId() { return GetUInt(u"UserId", 0); }
    void SetUserId(std::uint32_t id) { SetUnsigned(u"UserId", id); }
    qvString GetUsername() { return GetValue(u"Username"); }
    void SetUsername(qvStringView name) { SetValue(u"Username", name); }
    std::int32_t GetPwdType() { return GetLong(u"PwdType", 0); }
    std::int32_t GetForceComplexPassword() { return GetLong(u"ForceComplexPassword", 0); }
    qvString GetFullName() { return GetValue(u"FullName"); }
    qvString GetEmailAddress() { return GetValue(u"EmailAddress"); }
    qvString GetMembership() { return GetValue(u"Membership"); }
    void SetMembership(qvStringView membership) { SetValue(u"Membership", membership); }
    std::int32_t GetCreateHomeDir() { return GetLong(u"CreateHomeDir", 0); }
    std::int32_t GetPassChangeDate() { return GetLong(u"PassChangeDate", 0); }
    std::int32_t GetEnabled() { return GetLong(u"Enabled", 0); }
    void SetEnabled(std::int32_t enabled) { SetSigned(u"Enabled", enabled); }
    std::int32_t GetHomeDirInherit() { return GetLong(u"HomeDirInherit", 0); }
    std::int32_t GetPrimaryGroupId() { return GetLong(u"PrimaryGroupId", 0); }
    void SetPrimaryGroupId(std::int32_t id) { SetSigned(u"PrimaryGroupId", id); }

private:
    fxGroupSource m_groupSource;
};

}  // namespace qvx
