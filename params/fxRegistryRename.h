#pragma once
// Moving registry values of older releases to their current names before settings are loaded.
#include <span>

#include "foundation/qvRegistry.h"

namespace qvx {

struct fxValueRename {
    const char16_t* from;
    const char16_t* to;
};

// Values larger than this are left where they are.
inline constexpr std::size_t kMaxMovedValueBytes = 10240;

// For each pair whose old value exists on the open key: the value is written under the new name
// with its registry type, then the old value is deleted. The old value stays when the new one
// cannot be written, so nothing is lost on a key opened for reading only. Returns the number of
// values moved.
int fxMoveRegistryValues(qvRegistry& registry, std::span<const fxValueRename> renames);

}  // namespace qvx
