#pragma once
// The automation value type (VARIANT) and its text (BSTR): the system's own on Windows; elsewhere
// our own layout of the subset the system uses (empty, numbers, booleans and texts).
#include <cstdint>
#include <string>
#include <string_view>

#ifdef _WIN32
#include <oaidl.h>

namespace qvx::platform {
using ::BSTR;
using ::HRESULT;
using ::VARIANT;
using ::VARTYPE;
using ::VT_BOOL;
using ::VT_BSTR;
using ::VT_EMPTY;
using ::VT_I2;
using ::VT_I4;
using ::VT_I8;
using ::VT_INT;
using ::VT_NULL;
using ::VT_R4;
using ::VT_R8;
using ::VT_UI1;
using ::VT_UI2;
using ::VT_UI4;
using ::VT_UI8;
using ::VT_UINT;
}  // namespace qvx::platform
#else
namespace qvx::platform {

using HRESULT = std::int32_t;
using VARTYPE = std::uint16_t;
using BSTR = char16_t*;  // points after a 32-bit byte length; terminated

enum : VARTYPE {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_BSTR = 8,
    VT_BOOL = 11,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_I8 = 20,
    VT_UI8 = 21,
    VT_INT = 22,
    VT_UINT = 23,
};

struct VARIANT {
    VARTYPE vt;
    std::uint16_t wReserved1, wReserved2, wReserved3;
    union {
        std::int64_t llVal;
        std::uint64_t ullVal;
        std::int32_t lVal;
        std::uint32_t ulVal;
        std::int16_t iVal;
        std::uint16_t uiVal;
        std::uint8_t bVal;
        std::int32_t intVal;
        std::uint32_t uintVal;
        float fltVal;
        double dblVal;
        std::int16_t boolVal;  // -1 true, 0 false
        BSTR bstrVal;
    };
};

}  // namespace qvx::platform
#endif

namespace qvx::platform {

inline constexpr HRESULT kHrOk = 0;
inline constexpr HRESULT kHrFail = static_cast<HRESULT>(0x80004005);          // E_FAIL
inline constexpr HRESULT kHrOutOfMemory = static_cast<HRESULT>(0x8007000E);   // E_OUTOFMEMORY
inline constexpr HRESULT kHrTypeMismatch = static_cast<HRESULT>(0x80020005);  // DISP_E_TYPEMISMATCH
inline constexpr HRESULT kHrOverflow = static_cast<HRESULT>(0x8002000A);      // DISP_E_OVERFLOW

// VariantInit: an empty value.
void VariantInitialize(VARIANT& value);
// VariantClear: frees what the value holds and leaves it empty.
HRESULT VariantFree(VARIANT& value);
// Frees the value, then makes it a new VT_BSTR holding `text`.
HRESULT VariantSetText(VARIANT& value, std::u16string_view text);
// VariantChangeType in place (no flags): the value converted to `type`, or an error and the
// value unchanged.
HRESULT VariantConvert(VARIANT& value, VARTYPE type);
// The text of a VT_BSTR value (empty for another type).
std::u16string VariantText(const VARIANT& value);

}  // namespace qvx::platform
