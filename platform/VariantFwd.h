#pragma once
// Names the automation value type without bringing in its definition (see Variant.h).
#include <cstdint>

struct tagVARIANT;
namespace qvx::platform {
using VARIANT = ::tagVARIANT;
using VARTYPE = std::uint16_t;
}  // namespace qvx::platform
