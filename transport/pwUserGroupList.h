#pragma once
// The user and group lists of a USERLIST reply: for each, pairs of a numeric id and a name.
#include <cstdint>
#include <unordered_map>

#include "foundation/qvTokens.h"

namespace qvx {

// One list: base64 of ANSI text, split at TAB; two header tokens, then id and name pairs.
class pwIdNameList {
public:
    // Decodes and splits `base64`; an invalid text gives an empty list.
    void Load(qvStringView base64);
    void Clear();

    bool IsPresent() const { return m_bPresent; }
    int GetCount() const { return m_nCount; }
    // Entry `index` (0 to count - 1); false outside that range.
    bool GetEntry(int index, std::uint32_t& id, qvString& name) const;
    // The name of the first entry with `id`; false when none has it. Constant time.
    bool LookupName(std::uint32_t id, qvString& name) const;

private:
    qvTokens m_tokens{u"\t"};
    int m_nCount = 0;
    bool m_bPresent = false;
    std::unordered_map<std::uint32_t, int> m_firstById;
};

class pwApi;

class pwUserGroupList {
public:
    // Reads fields 0 to 3 of a USERLIST reply: the two presence flags, the group list, the user list.
    void Load(pwApi& api);

    const pwIdNameList& Users() const { return m_users; }
    const pwIdNameList& Groups() const { return m_groups; }

private:
    pwIdNameList m_users;
    pwIdNameList m_groups;
};

}  // namespace qvx
