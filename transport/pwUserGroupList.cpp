/*
 * Decodes the user and group lists of a USERLIST reply. pwIdNameList keeps the split tokens and
 * reads entry k from tokens 2k+2 and 2k+3 on demand, with a hash map from id to first index for
 * lookups. pwUserGroupList loads each list only when its flag field is nonzero.
 */
#include "transport/pwUserGroupList.h"

#include "foundation/qvDebugTrace.h"
#include "foundation/qvEncoder.h"
#include "foundation/qvNumbers.h"
#include "foundation/qvuSkinnyWide.h"
#include "transport/pwApi.h"

namespace qvx {

void pwIdNameList::Clear() {
    // Splitting an empty text drops all tokens from the last Load.
    m_tokens.Split(u"");
    m_nCount = 0;
    m_bPresent = false;
    m_firstById.clear();
}

void pwIdNameList::Load(qvStringView base64) {
    Clear();
    qvGuarded(
        [&] {
            // Set before decoding, so a list whose base64 does not decode is still present, just
            // empty. A failure clears this flag again through Clear.
            m_bPresent = true;
            qvEncoder encoder;
            std::size_t length = 0;
            const std::uint8_t* bytes = encoder.Base64Decode(base64, length);
            const qvString text =
                bytes ? AnsiToWide(std::string_view(reinterpret_cast<const char*>(bytes), length)) : qvString{};
            const int tokens = m_tokens.Split(text);
            // For example, 5 tokens give (5 - 2) / 2 = 1 entry, and an odd token left over is
            // dropped.
            const int count = tokens >= 3 ? (tokens - 2) / 2 : 0;
            m_firstById.reserve(static_cast<std::size_t>(count));
            for (int k = 0; k < count; ++k)
                m_firstById.emplace(qvParseTruncatedUInt(m_tokens.GetToken(2 * k + 2)), k);  // keeps the first
            m_nCount = count;
        },
        [&] { Clear(); });
}

bool pwIdNameList::GetEntry(int index, std::uint32_t& id, qvString& name) const {
    if (index < 0 || index >= m_nCount) return false;
    id = qvParseTruncatedUInt(m_tokens.GetToken(2 * index + 2));
    name = m_tokens.GetToken(2 * index + 3);
    return true;
}

bool pwIdNameList::LookupName(std::uint32_t id, qvString& name) const {
    const auto it = m_firstById.find(id);
    if (it == m_firstById.end()) return false;
    name = m_tokens.GetToken(2 * it->second + 3);
    return true;
}

void pwUserGroupList::Load(pwApi& api) {
    m_users.Clear();
    m_groups.Clear();
    // Note the field order: the users are read from field 3 and the groups from field 2.
    if (api.GetFieldInt(0) != 0) m_users.Load(api.GetField(3));
    if (api.GetFieldInt(1) != 0) m_groups.Load(api.GetField(2));
}

}  // namespace qvx
