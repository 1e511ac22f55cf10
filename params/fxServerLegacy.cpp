#include "params/fxServerLegacy.h"

#include <vector>

namespace qvx {

int fxMoveLegacyServerValues(qvRegistry& registry) {
    int moved = 0;
    for (const fxServerRename& rename : kServerLegacyRenames) {
        std::uint32_t type = 0;
        std::vector<std::uint8_t> data;
        if (!registry.GetValue(rename.from, type, data) || data.size() > kMaxRenamedValueBytes) continue;
        if (!registry.SetValue(rename.to, type, data.data(), data.size())) continue;
        if (registry.DeleteValue(rename.from)) ++moved;
    }
    return moved;
}

}  // namespace qvx
