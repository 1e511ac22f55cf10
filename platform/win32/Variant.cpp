/*
 * Thin wrappers over the OLE Automation VARIANT functions: initialize, clear, convert in place,
 * and store or read text as a BSTR.
 */
#include "platform/Variant.h"

#include <oleauto.h>

namespace qvx::platform {

void VariantInitialize(VARIANT& value) { ::VariantInit(&value); }

HRESULT VariantFree(VARIANT& value) { return ::VariantClear(&value); }

HRESULT VariantSetText(VARIANT& value, std::u16string_view text) {
    ::VariantClear(&value);
    // The old contents are cleared first so any earlier BSTR is freed. If allocation then fails,
    // the variant is left empty.
    BSTR bstr = ::SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.data()), static_cast<UINT>(text.size()));
    if (bstr == nullptr) return kHrOutOfMemory;
    value.vt = VT_BSTR;
    value.bstrVal = bstr;
    return kHrOk;
}

// Converts in place; on failure the HRESULT is returned.
HRESULT VariantConvert(VARIANT& value, VARTYPE type) { return ::VariantChangeType(&value, &value, 0, type); }

std::u16string VariantText(const VARIANT& value) {
    // Only a non-null BSTR yields text, and other types are not converted. The length comes from
    // SysStringLen, so embedded NULs are kept.
    if (value.vt != VT_BSTR || value.bstrVal == nullptr) return {};
    return std::u16string(reinterpret_cast<const char16_t*>(value.bstrVal), ::SysStringLen(value.bstrVal));
}

}  // namespace qvx::platform
