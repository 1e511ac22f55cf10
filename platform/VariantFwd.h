#pragma once
// Names the automation value type without bringing in its definition (see Variant.h).
#include <cstdint>

#ifdef _WIN32
struct tagVARIANT;
namespace qvx::platform {
using VARIANT = ::tagVARIANT;
using VARTYPE = unsigned short;
}  // namespace qvx::platform
#else
namespace qvx::platform {
struct VARIANT;
using VARTYPE = std::uint16_t;
}  // namespace qvx::platform
#endif
