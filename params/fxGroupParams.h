#pragma once
// The settings of one group of a server: its id and name, its members (an id list "|5|9|"), its
// home folder rule and the shared settings, whose "inherit" values come from the server.
#include <cstdint>

#include "foundation/qvRegistry.h"
#include "params/fxItemParams.h"

namespace qvx {

class fxGroupParams : public fxItemParams {
public:
    static constexpr char16_t kTag[] = u"fxGroupParams";

    // The defaults of group `groupId` of `owner` (null: a group of no server, id 0).
    explicit fxGroupParams(fxServerParams* owner, std::uint32_t groupId = 0,
                           fxOwnerHold hold = fxOwnerHold::Reference);

    // The own keys in their XML order.
    static std::span<const qvString> KeyNames();

    // Slots 6 and 7: the XML form under the tag "fxGroupParams".
    qvString& QVGetErrorXML(qvString& out) override;
    std::uint32_t QVSetErrorXML(qvStringView xml) override;

    // As fxItemParams::GetParam; "Members" is read through GetMembers.
    bool GetParam(qvStringView name, qvString& out) override;

    // Level 2; the shared defaults (inherit value 2), then the six group keys. Returns the error.
    std::uint32_t SetDefaults(std::uint32_t serverId, std::uint32_t groupId);
    using fxSharedParams::SetDefaults;

    // Entry 0 of the parent chain from the owner's settings.
    void OnLoaded() override;

    // Opens the group's key (`registryPath` joined with "\Servers\<server>\Groups\<group>";
    // errors 1100 and 1101), loads the group keys and the shared keys, then OnLoaded.
    std::uint32_t LoadGroup(qvRegistry& registry, qvStringView registryPath, std::uint32_t serverId,
                            std::uint32_t groupId);

    // With HomeDirEnabled non-zero the value of HomeDir, else the owner's base data folder.
    virtual qvString& GetHomeDir(qvString& out);

    // Groups below 100 come with the server.
    bool IsBuiltIn() { return GetGroupId() < 100; }

    // The member ids. On the first read of a group that has a name, on a server that takes its
    // users from a directory (AuthType not 0), the list is made from the directory's members of
    // the group and kept; later reads (until new settings are read) return it as it stands. When
    // the directory cannot be read, the stored list is returned and the error tells why.
    qvString GetMembers();
    bool IsMember(std::uint32_t userId) { return fxIdListContains(GetMembers(), userId); }
    // Adds a user id the list does not hold yet; returns whether it was added.
    bool AddMember(std::uint32_t userId);

    std::uint32_t GetGroupId() { return GetUInt(u"GroupId", 0); }
    void SetGroupId(std::uint32_t id) { SetUnsigned(u"GroupId", id); }
    qvString GetGroupName() { return GetValue(u"GroupName"); }
    void SetGroupName(qvStringView name) { SetValue(u"GroupName", name); }
    qvString GetHomeDirValue() { return GetValue(u"HomeDir"); }
    std::int32_t GetHomeDirEnabled() { return GetLong(u"HomeDirEnabled", 0); }

protected:
    void OnXMLRead() override;

private:
    bool m_bMembersGenerated = false;
};

}  // namespace qvx
