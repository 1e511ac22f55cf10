#pragma once
// The settings that exist at all three levels of a server (server, group, user): connection and
// transfer limits, quotas, IP access, messages, FTP command switches, FTPS and SFTP switches,
// expiry and OpenPGP settings, with embedded sections for the directory access rights, the
// virtual folders and the two feature policies. A switch value of 2 in a group or user list
// means "inherit from the next level up". The server, group and user lists derive from it; in
// their XML it is the section "FXShared".
#include <cstdint>
#include <vector>

#include "parambase/qvBaseParamList.h"
#include "params/fxAccessParams.h"
#include "params/fxPolicyParams.h"
#include "params/fxVirtFolders.h"

namespace qvx {

// Bits of the section mask.
inline constexpr std::uint32_t FXSECTION_SERVER = 0x01;
inline constexpr std::uint32_t FXSECTION_VFOLDERS = 0x08;
inline constexpr std::uint32_t FXSECTION_ACCESS = 0x10;

// The pseudo-keys that carry a whole access-rights or virtual-folder document as one value.
inline constexpr char16_t kParamLoadPerms[] = u"FX_PARAM_LOAD_PERMS";
inline constexpr char16_t kParamLoadVFolders[] = u"FX_PARAM_LOAD_VFOLDERS";

class fxSharedParams : public qvBaseParamList {
public:
    static constexpr std::size_t kSharedKeyCount = 92;

    fxSharedParams();
    ~fxSharedParams() override;

    // Slot 25: the base search, then "DirAccess" and "VirtFolders" (ASCII case ignored), then the
    // two policy lists.
    bool FindName(qvStringView name, qvString& out) override;
    // Slot 26: the map under `tag`, then "FXPLP", "FXMAP" and, as the section mask selects,
    // "DirAccess" and "VirtFolders", then the closing tag.
    std::uint32_t GetXML(qvString& out, qvStringView tag) override;
    // Slot 27 (through SetXML, or on an already parsed document): the map from the first element
    // named `tag` in `scope`'s subtree, then the policy lists, the primary access rights and
    // virtual folders, each from the first element of its tag in `scope`'s subtree. A list that
    // holds this section inside its own form hands the section's element here.
    std::uint32_t SetXMLElement(qvXMLElement& scope, qvStringView tag) override;
    // Slot 34: this list and every embedded section.
    void SetLevel(std::uint32_t level) override;

    // Slot 36: the value of `name` from this list or a policy list; the pseudo-keys (ASCII case
    // ignored) give the primary access-rights or virtual-folder document. False, `out`
    // unchanged, for any other name.
    virtual bool GetParam(qvStringView name, qvString& out);
    // Slot 37: SetValue on this list or the policy list that has `name`; the pseudo-keys hand
    // `value` to the primary access rights' or virtual folders' reader. Any other name changes
    // nothing (false).
    virtual bool SetParam(qvStringView name, qvStringView value);
    using qvBaseParamList::SetParam;

    // Defines the 92 shared keys with the defaults of the list's level (the group and user
    // lists pass 2 as the inherit value, the server list 0) and the policy lists' keys. Returns
    // the list's error code.
    std::uint32_t SetDefaults(std::uint32_t serverId, std::int32_t inheritValue);

    // On the caller's open key: moves the older value names to the current ones, loads the 92
    // keys, then the policy lists.
    std::uint32_t LoadShared(qvRegistry& registry);
    std::uint32_t SaveShared(qvRegistry& registry);
    // The 92 keys that `other` has, then the policy lists.
    std::uint32_t CopyShared(fxSharedParams& other);

    // True when `list`, split at "|", has a non-empty entry that matches `name` as a wildcard
    // pattern ("*" and "?").
    static bool MatchesList(qvStringView name, qvStringView list);
    // Inherited read of "QuotaFreeFileList" with the switch "DiskQuota".
    qvString& GetQuotaFreeFileList(qvString& out);

    static const std::vector<qvString>& SharedKeyNames();

    fxAccessParams& GetAccessParams() { return m_accessRights; }
    fxVirtFolders& GetVirtFolders() { return m_virtFolders; }
    fxAccessParams& GetAccessParams2() { return m_accessRights2; }
    fxVirtFolders& GetVirtFolders2() { return m_virtFolders2; }
    fxParceloParams& GetParceloParams() { return m_parcelo; }
    fxEdoveDiroraParams& GetEdoveDiroraParams() { return m_edoveDirora; }

    std::uint32_t GetSectionMask();
    void SetSectionMask(std::uint32_t mask);
    std::uint32_t GetSectionMask2();
    void SetSectionMask2(std::uint32_t mask);

private:
    // The policy list that has `name`, or null.
    fxPolicyParams* PolicyWith(qvStringView name);

    fxAccessParams m_accessRights{1};
    fxVirtFolders m_virtFolders{0};
    fxAccessParams m_accessRights2{1};
    fxVirtFolders m_virtFolders2{0};
    fxParceloParams m_parcelo;
    fxEdoveDiroraParams m_edoveDirora;
    std::uint32_t m_dwSectionMask = 0xFFFFFFFFu;
    std::uint32_t m_dwSectionMask2 = 0;
};

}  // namespace qvx
