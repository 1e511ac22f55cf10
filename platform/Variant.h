#pragma once
// The automation value type (VARIANT) and its text (BSTR): the system's own on Windows; elsewhere
// our own definitions with the system's names and layout (empty, numbers, booleans, texts,
// interfaces and by-reference values). The interfaces are in Com.h.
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
// Outside Windows the names are global, as the system's are on Windows.
struct IUnknown;
struct IDispatch;

using HRESULT = std::int32_t;
using VARTYPE = std::uint16_t;
using VARIANT_BOOL = std::int16_t;  // -1 true, 0 false
using BSTR = char16_t*;             // points after a 32-bit byte length; terminated

inline constexpr VARIANT_BOOL VARIANT_TRUE = -1;
inline constexpr VARIANT_BOOL VARIANT_FALSE = 0;

enum VARENUM : VARTYPE {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_CY = 6,
    VT_DATE = 7,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_I8 = 20,
    VT_UI8 = 21,
    VT_INT = 22,
    VT_UINT = 23,
    VT_ARRAY = 0x2000,
    VT_BYREF = 0x4000,
    VT_TYPEMASK = 0x0FFF,
};

// The system's layout: the type, three reserved words, then 16 bytes of value.
// The record form of a value: kept for the layout's size only.
struct VariantRecord {
    void* pvRecord;
    void* pRecInfo;
};

struct tagVARIANT {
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
        std::int8_t cVal;
        std::int32_t intVal;
        std::uint32_t uintVal;
        float fltVal;
        double dblVal;
        double date;
        VARIANT_BOOL boolVal;
        std::int32_t scode;
        BSTR bstrVal;
        IUnknown* punkVal;
        IDispatch* pdispVal;
        std::int64_t* pllVal;
        std::uint64_t* pullVal;
        std::int32_t* plVal;
        std::uint32_t* pulVal;
        std::int16_t* piVal;
        std::uint16_t* puiVal;
        std::uint8_t* pbVal;
        std::int8_t* pcVal;
        std::int32_t* pintVal;
        std::uint32_t* puintVal;
        float* pfltVal;
        double* pdblVal;
        double* pdate;
        VARIANT_BOOL* pboolVal;
        std::int32_t* pscode;
        BSTR* pbstrVal;
        IUnknown** ppunkVal;
        IDispatch** ppdispVal;
        tagVARIANT* pvarVal;
        void* byref;
        VariantRecord record;
    };
};
using VARIANT = tagVARIANT;
using VARIANTARG = tagVARIANT;

// The system string allocator: a 32-bit byte length, the characters and a terminator; the BSTR
// points at the characters. A null BSTR is the empty text.
BSTR SysAllocStringLen(const char16_t* text, unsigned int length);
BSTR SysAllocString(const char16_t* text);
void SysFreeString(BSTR text);
unsigned int SysStringLen(BSTR text);
unsigned int SysStringByteLen(BSTR text);

// VARIANT handling as oleaut32 does it for the types above: VariantClear frees a text and
// releases an interface (never what a by-reference value points at); VariantCopy copies a text
// and adds a reference; VariantCopyInd also reads a by-reference value through; VariantChangeType
// converts between empty, numbers, booleans and texts (a by-reference source is read through).
void VariantInit(VARIANT* value);
HRESULT VariantClear(VARIANT* value);
HRESULT VariantCopy(VARIANT* destination, const VARIANT* source);
HRESULT VariantCopyInd(VARIANT* destination, const VARIANT* source);
HRESULT VariantChangeType(VARIANT* destination, const VARIANT* source, std::uint16_t flags, VARTYPE type);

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
