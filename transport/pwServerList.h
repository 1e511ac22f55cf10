#pragma once
// The server instances that the administration service reports for DOM ENUM: names and ids in
// document order.
#include <cstdint>
#include <vector>

#include "foundation/qvText.h"

namespace qvx {

class pwServerList {
public:
    // Fills the lists from the ENUM reply field: one "QVServerParams" element per server with
    // "ServerName" (value-encoded) and "ServerId", side by side or inside an outer element. An
    // element that lacks either is skipped, so names and ids stay aligned. Empty or unparsable text gives an empty list. Returns 1.
    int Load(qvStringView text);

    int GetCount() const { return static_cast<int>(m_ids.size()); }
    // The name or id at `index`; empty or 0 outside 0 to count - 1.
    qvString GetName(int index) const;
    std::uint32_t GetId(int index) const;

private:
    std::vector<qvString> m_names;
    std::vector<std::uint32_t> m_ids;
};

}  // namespace qvx
