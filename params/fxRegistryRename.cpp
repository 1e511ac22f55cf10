/*
 * Moves each listed registry value to its new name. It reads the value, rewrites it under the new
 * name with the same type, then deletes the old one, counting only completed moves.
 */
#include "params/fxRegistryRename.h"

#include <vector>

namespace qvx {

int fxMoveRegistryValues(qvRegistry& registry, std::span<const fxValueRename> renames) {
    int moved = 0;
    for (const fxValueRename& rename : renames) {
        std::uint32_t type = 0;
        std::vector<std::uint8_t> data;
        // Absent values and values over kMaxMovedValueBytes are skipped and not counted.
        if (!registry.GetValue(rename.from, type, data) || data.size() > kMaxMovedValueBytes) continue;
        if (!registry.SetValue(rename.to, type, data.data(), data.size())) continue;
        registry.DeleteValue(rename.from);
        ++moved;
    }
    return moved;
}

}  // namespace qvx
