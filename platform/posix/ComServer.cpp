/*
 * Placeholders: no own resource is ever found, and type library registration and removal succeed
 * without doing anything.
 */
#include "platform/ComServer.h"

namespace qvx::platform {

bool OwnResource(std::u16string_view, std::uint32_t, std::vector<std::uint8_t>&) { return false; }

HRESULT RegisterOwnTypeLib() { return S_OK; }

HRESULT UnregisterTypeLibrary(REFGUID, std::uint16_t, std::uint16_t) { return S_OK; }

}  // namespace qvx::platform
