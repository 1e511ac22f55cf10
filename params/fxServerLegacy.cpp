/*
 * Applies the fixed server rename table to an already open registry key.
 */
#include "params/fxServerLegacy.h"

namespace qvx {

int fxMoveLegacyServerValues(qvRegistry& registry) {
    return fxMoveRegistryValues(registry, kServerLegacyRenames);
}

}  // namespace qvx
