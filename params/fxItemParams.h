#pragma once
// What the settings of a group and of a user have in common: the server list they belong to
// (their owner), a short table of their own keys written before the shared section in their XML
// form, and the parent chain their "inherit" values come from. Entry 0 of the chain is a copy of
// the owner server's settings; a user's groups follow it, the last one taking precedence. The
// copies may be shared with other lists' chains (see qvListPool), so they are never changed in
// place once another list holds them.
#include <cstdint>
#include <span>
#include <vector>

#include "params/fxSharedParams.h"

namespace qvx {

class fxServerParams;

// Whether a group or user list keeps its owner alive. A server's own template lists do not: the
// server owns them.
enum class fxOwnerHold : std::uint8_t { Reference, Template };

// Id lists such as a group's Members or a user's Membership: "|1|7|" holds 1 and 7.
bool fxIdListContains(qvStringView list, std::uint32_t id);
// Appends the id and "|" (after a leading "|" when the list is empty) unless the list holds it.
// Returns whether it was added.
bool fxIdListAdd(qvString& list, std::uint32_t id);
// The entries of the list that read as non-zero decimal numbers, in order.
std::vector<std::uint32_t> fxIdListIds(qvStringView list);

// One own key of a group or user list with its default.
enum class fxItemKeyKind : std::uint8_t {
    Id,      // unsigned number: the id given to the defaults procedure
    Number,  // signed number
    Text,
    Binary,  // base64 text of bytes (parameter type 2)
};
struct fxItemKeyDef {
    const char16_t* name;
    fxItemKeyKind kind;
    std::int32_t number = 0;
    const char16_t* text = u"";
};

// The names of a table, in its order.
std::vector<qvString> fxItemKeyNames(std::span<const fxItemKeyDef> table);

class fxItemParams : public fxSharedParams {
public:
    ~fxItemParams() override;
    fxItemParams(const fxItemParams&) = delete;
    fxItemParams& operator=(const fxItemParams&) = delete;

    // Null for a list made without a server.
    fxServerParams* GetOwner() const { return m_pOwner; }

    // "<tag>", the own keys in table order (an empty value too; nothing for a missing key), the
    // shared section "FXShared", "</tag>".
    std::uint32_t GetXML(qvString& out, qvStringView tag) override;
    // Through SetXML, or on an already parsed document (the root is the first element named `tag`
    // in `scope`'s subtree, `scope` included): each own key from the first element of its name
    // (ASCII case ignored) outside the embedded sections, then the "FXShared" section. XML that
    // does not parse or lacks `tag` changes nothing.
    std::uint32_t SetXMLElement(qvXMLElement& scope, qvStringView tag) override;

    // An own key or a shared one (see fxSharedParams::GetParam).
    bool GetParam(qvStringView name, qvString& out) override;
    // SetValue on an own key; any other name goes to fxSharedParams::SetParam, which ignores
    // names no table defines.
    bool SetParam(qvStringView name, qvStringView value) override;
    using fxSharedParams::SetParam;

    // The value in effect for a shared key: this list's own unless it says "inherit", else the
    // nearest parent's that does not (the last group, then the server). A limit's count is
    // decided by its switch (MaxUploadNumCnt by MaxUploadNum, DiskQuotaCnt and
    // QuotaFreeFileList by DiskQuota, IPAccessList by EnableIPAccess); other keys by themselves.
    // `levelOut` receives the level of the list that supplied the value.
    qvString GetEffective(qvStringView name, std::uint32_t* levelOut = nullptr);
    // The same read as a decimal number.
    std::int32_t GetEffectiveNumber(qvStringView name);
    // The switch that decides whether `name` is inherited; empty when the key decides itself.
    static qvStringView SwitchOf(qvStringView name);

protected:
    // `keys`: the own keys in their XML order; they must outlive the list.
    fxItemParams(fxServerParams* owner, fxOwnerHold hold, std::span<const qvString> keys);

    // Defines the keys of `table` on this list, the Id key holding `id`. Returns the error.
    std::uint32_t DefineOwnKeys(std::span<const fxItemKeyDef> table, std::uint32_t id);

    // Entry 0 of the parent chain made, or refreshed in place, from the owner's settings (an
    // empty list when there is no owner); an entry shared with other lists is replaced by a new
    // one instead. The caller holds the list lock.
    void RefreshServerEntry();
    // Called when SetXML has read new values.
    virtual void OnXMLRead() {}

private:
    fxServerParams* m_pOwner;
    fxOwnerHold m_hold;
    std::span<const qvString> m_keys;
};

}  // namespace qvx
