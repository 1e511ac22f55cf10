#pragma once
// What an in-process COM server needs of the system besides the COM types: the resources of its
// own module and the registration of the type library it carries (resource TYPELIB 1).
//
// Outside Windows a module has no resources and there is no type library: OwnResource finds
// nothing and the type library calls succeed without doing anything.
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/Com.h"

namespace qvx::platform {

// The bytes of resource `id` of the named type (such as u"REGISTRY") in the module that holds
// this code; false when it has none.
bool OwnResource(std::u16string_view type, std::uint32_t id, std::vector<std::uint8_t>& bytes);

// Registers the type library of our own module, with the module's folder as its help folder.
HRESULT RegisterOwnTypeLib();

// Removes the registration of type library `libid` in version major.minor, locale 0.
HRESULT UnregisterTypeLibrary(REFGUID libid, std::uint16_t major, std::uint16_t minor);

}  // namespace qvx::platform
