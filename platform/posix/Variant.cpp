/*
 * Implements BSTR strings and VARIANT values under the system's function names outside Windows,
 * together with the qvx::platform wrappers that call them. A BSTR is a malloc block whose first
 * four bytes hold the text's byte count, followed by the characters and a terminating zero. The
 * BSTR pointer points at the characters, so freeing and length lookups step back one uint32.
 * VariantChangeType first copies the source, through one reference level, into a work value. It
 * then converts that value by way of a double, and only on success replaces the destination.
 */
#include "platform/Com.h"
#include "platform/Variant.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <optional>

namespace qvx::platform {
namespace {

// Lengths over 0x3FFFFFF0 units are refused before the cast to unsigned int; that many units is
// 0x7FFFFFE0 bytes, still under the allocator's own byte limit.
BSTR AllocText(std::u16string_view text) {
    if (text.size() > 0x3FFFFFF0u) return nullptr;
    return ::SysAllocStringLen(text.data(), static_cast<unsigned int>(text.size()));
}

// A null BSTR has length 0, because SysStringByteLen checks for null before reading the prefix.
std::size_t TextLength(BSTR text) { return ::SysStringLen(text); }

// A number text as the system reads one for a conversion: optional blanks, a sign, digits, an
// optional fraction and exponent, optional blanks; anything else is a type mismatch.
std::optional<double> ParseNumber(std::u16string_view text) {
    // Any unit above 0x7F means the text is not a number, so the narrowing cast below only ever
    // sees ASCII.
    std::string ascii;
    for (char16_t c : text) {
        if (c > 0x7F) return std::nullopt;
        ascii.push_back(static_cast<char>(c));
    }
    // Only spaces and tabs are trimmed, and an empty or all-blank text is a mismatch, not zero;
    // for example u"  1.5e3\t" becomes "1.5e3" and yields 1500.
    const auto first = ascii.find_first_not_of(" \t");
    if (first == std::string::npos) return std::nullopt;
    const auto last = ascii.find_last_not_of(" \t");
    ascii = ascii.substr(first, last - first + 1);
    char* end = nullptr;
    const double value = std::strtod(ascii.c_str(), &end);
    // strtod must consume the whole trimmed text, so "12abc" stops at 'a' and fails, and "1e999"
    // gives infinity and fails.
    if (end == ascii.c_str() || *end != '\0' || std::isnan(value) || std::isinf(value)) return std::nullopt;
    if (ascii.find_first_of("xXpPnNiI") != std::string::npos) return std::nullopt;  // no hex, inf, nan
    return value;
}

// Only ASCII A to Z are folded, so "TRUE" equals "true" but all other characters must match
// exactly.
bool EqualsNoCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

template <class T>
bool InRange(double rounded) {
    return rounded >= static_cast<double>(std::numeric_limits<T>::min()) &&
           rounded <= static_cast<double>(std::numeric_limits<T>::max());
}

// Stores a rounded number in an integer field of its type, or reports an overflow.
template <class T>
HRESULT Store(double rounded, T& field) {
    if (!InRange<T>(rounded)) return kHrOverflow;
    field = static_cast<T>(rounded);
    return kHrOk;
}

// Converts a numeric value (any numeric type) to a double.
std::optional<double> NumberOf(const VARIANT& v) {
    // Booleans map to -1 and 0, and empty maps to 0. Text goes through "true"/"false" in any ASCII
    // case, else through ParseNumber, and a null bstrVal reads as empty text. Types not listed,
    // such as VT_DATE or VT_I1, give no number.
    switch (v.vt) {
        case VT_EMPTY: return 0.0;
        case VT_I2: return v.iVal;
        case VT_I4: return v.lVal;
        case VT_INT: return v.intVal;
        case VT_UI1: return v.bVal;
        case VT_UI2: return v.uiVal;
        case VT_UI4: return v.ulVal;
        case VT_UINT: return v.uintVal;
        case VT_I8: return static_cast<double>(v.llVal);
        case VT_UI8: return static_cast<double>(v.ullVal);
        case VT_R4: return v.fltVal;
        case VT_R8: return v.dblVal;
        case VT_BOOL: return v.boolVal != 0 ? -1.0 : 0.0;
        case VT_BSTR: {
            const std::u16string_view text(v.bstrVal ? v.bstrVal : u"", TextLength(v.bstrVal));
            if (EqualsNoCase(text, u"true")) return -1.0;
            if (EqualsNoCase(text, u"false")) return 0.0;
            return ParseNumber(text);
        }
        default: return std::nullopt;
    }
}

std::u16string TextOf(double number) {
    char buffer[64];
    // Whole numbers below 1e15 in magnitude print with no fraction, so 42.0 becomes "42"; others
    // use 15 significant digits, so 0.1 gives "0.1" and 1e20 gives "1e+20".
    if (number == std::floor(number) && std::fabs(number) < 1e15) {
        std::snprintf(buffer, sizeof buffer, "%.0f", number);
    } else {
        std::snprintf(buffer, sizeof buffer, "%.15g", number);
    }
    return std::u16string(buffer, buffer + std::strlen(buffer));
}

// Converts `value` in place to `type`, or leaves it unchanged with an error.
HRESULT ConvertInPlace(VARIANT& value, VARTYPE type) {
    // Converting to the type the value already has does nothing, even for types NumberOf cannot
    // read.
    if (value.vt == type) return kHrOk;
    if (type == VT_EMPTY) return ::VariantClear(&value);
    // A Boolean becomes "True" or "False", and an empty value becomes empty text. Any other number
    // goes through TextOf.
    if (type == VT_BSTR) {
        if (value.vt == VT_BOOL) return VariantSetText(value, value.boolVal ? u"True" : u"False");
        const auto number = NumberOf(value);
        if (!number) return kHrTypeMismatch;
        return VariantSetText(value, value.vt == VT_EMPTY ? std::u16string{} : TextOf(*number));
    }
    const auto number = NumberOf(value);
    if (!number) return kHrTypeMismatch;
    // The result is built apart from value, so a mismatch or an overflow returns before value is
    // touched.
    VARIANT result;
    VariantInitialize(result);
    result.vt = type;
    // For example, 2.5 rounds to 2 and 3.5 to 4, so 32767.5 becomes 32768 and overflows VT_I2.
    const double rounded = std::nearbyint(*number);  // banker's rounding, as the system rounds
    HRESULT stored = kHrOk;
    switch (type) {
        case VT_I2: stored = Store(rounded, result.iVal); break;
        case VT_I4: stored = Store(rounded, result.lVal); break;
        case VT_INT: stored = Store(rounded, result.intVal); break;
        case VT_UI1: stored = Store(rounded, result.bVal); break;
        case VT_UI2: stored = Store(rounded, result.uiVal); break;
        case VT_UI4: stored = Store(rounded, result.ulVal); break;
        case VT_UINT: stored = Store(rounded, result.uintVal); break;
        case VT_I8: stored = Store(rounded, result.llVal); break;
        case VT_UI8: stored = Store(rounded, result.ullVal); break;
        // Floating and Boolean targets use the unrounded number, so any nonzero value, even 0.4,
        // becomes -1 as a Boolean.
        case VT_R4: result.fltVal = static_cast<float>(*number); break;
        case VT_R8: result.dblVal = *number; break;
        case VT_BOOL: result.boolVal = *number != 0.0 ? -1 : 0; break;
        default: return kHrTypeMismatch;
    }
    if (stored != kHrOk) return stored;
    ::VariantClear(&value);
    value = result;
    return kHrOk;
}

}  // namespace

void VariantInitialize(VARIANT& value) { ::VariantInit(&value); }

HRESULT VariantFree(VARIANT& value) { return ::VariantClear(&value); }

// The old content is cleared before allocating, so after an allocation failure value is VT_EMPTY
// rather than unchanged.
HRESULT VariantSetText(VARIANT& value, std::u16string_view text) {
    ::VariantClear(&value);
    BSTR bstr = AllocText(text);
    if (bstr == nullptr) return kHrOutOfMemory;
    value.vt = VT_BSTR;
    value.bstrVal = bstr;
    return kHrOk;
}

std::u16string VariantText(const VARIANT& value) {
    if (value.vt != VT_BSTR || value.bstrVal == nullptr) return {};
    return std::u16string(value.bstrVal, TextLength(value.bstrVal));
}

// value is both source and destination, and since VariantChangeType works on a copy, value is
// replaced only when the conversion succeeds.
HRESULT VariantConvert(VARIANT& value, VARTYPE type) { return ::VariantChangeType(&value, &value, 0, type); }

}  // namespace qvx::platform

// The system's string allocator and VARIANT functions.

BSTR SysAllocStringLen(const char16_t* text, unsigned int length) {
    // Length 3, for example, gives 6 bytes and a block of 4 + 6 + 2 = 12 bytes: prefix, characters
    // and terminator.
    const std::size_t bytes = static_cast<std::size_t>(length) * sizeof(char16_t);
    if (bytes > 0x7FFFFFF0u) return nullptr;
    auto* block = static_cast<std::uint32_t*>(std::malloc(sizeof(std::uint32_t) + bytes + sizeof(char16_t)));
    if (block == nullptr) return nullptr;
    block[0] = static_cast<std::uint32_t>(bytes);
    auto* chars = reinterpret_cast<char16_t*>(block + 1);
    // A null text with a nonzero length yields a zero-filled string of that length.
    if (text != nullptr && bytes != 0) {
        std::memcpy(chars, text, bytes);
    } else if (bytes != 0) {
        std::memset(chars, 0, bytes);
    }
    chars[length] = u'\0';
    return chars;
}

BSTR SysAllocString(const char16_t* text) {
    if (text == nullptr) return nullptr;
    return SysAllocStringLen(text, static_cast<unsigned int>(std::char_traits<char16_t>::length(text)));
}

void SysFreeString(BSTR text) {
    if (text != nullptr) std::free(reinterpret_cast<std::uint32_t*>(text) - 1);
}

unsigned int SysStringByteLen(BSTR text) {
    return text == nullptr ? 0 : (reinterpret_cast<const std::uint32_t*>(text) - 1)[0];
}

unsigned int SysStringLen(BSTR text) { return SysStringByteLen(text) / 2u; }

void VariantInit(VARIANT* value) {
    std::memset(value, 0, sizeof *value);
    value->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANT* value) {
    if (value == nullptr) return E_INVALIDARG;
    // By-reference values do not own what they point to, so only plain text and interface values
    // are freed or released; every value ends VT_EMPTY.
    if ((value->vt & VT_BYREF) == 0) {
        switch (value->vt) {
            case VT_BSTR: SysFreeString(value->bstrVal); break;
            case VT_DISPATCH:
            case VT_UNKNOWN:
                if (value->punkVal != nullptr) value->punkVal->Release();
                break;
            default: break;
        }
    }
    VariantInit(value);
    return S_OK;
}

HRESULT VariantCopy(VARIANT* destination, const VARIANT* source) {
    if (destination == nullptr || source == nullptr) return E_INVALIDARG;
    if (destination == source) return S_OK;
    // The copy is made before destination is cleared, so a failed string allocation leaves
    // destination unchanged.
    VARIANT copy = *source;
    if (source->vt == VT_BSTR && source->bstrVal != nullptr) {
        copy.bstrVal = SysAllocStringLen(source->bstrVal, SysStringLen(source->bstrVal));
        if (copy.bstrVal == nullptr) return E_OUTOFMEMORY;
    } else if ((source->vt == VT_DISPATCH || source->vt == VT_UNKNOWN) && source->punkVal != nullptr) {
        source->punkVal->AddRef();
    }
    VariantClear(destination);
    *destination = copy;
    return S_OK;
}

HRESULT VariantCopyInd(VARIANT* destination, const VARIANT* source) {
    if (destination == nullptr || source == nullptr) return E_INVALIDARG;
    if ((source->vt & VT_BYREF) == 0) return VariantCopy(destination, source);
    // A by-reference value with a null pointer is refused before any dereference.
    if (source->byref == nullptr) return E_INVALIDARG;
    VARIANT plain;
    VariantInit(&plain);
    // The base type picks the pointer member to read. plain borrows the pointed-to BSTR or
    // interface without owning it, so it is never cleared.
    const VARTYPE type = static_cast<VARTYPE>(source->vt & ~VT_BYREF);
    plain.vt = type;
    switch (type) {
        case VT_VARIANT:
            // One level, as the system's own: a reference to a reference (or to itself) is refused.
            if (source->pvarVal->vt == (VT_BYREF | VT_VARIANT)) return E_INVALIDARG;
            return VariantCopyInd(destination, source->pvarVal);
        case VT_I1: plain.cVal = *source->pcVal; break;
        case VT_UI1: plain.bVal = *source->pbVal; break;
        case VT_I2: plain.iVal = *source->piVal; break;
        case VT_UI2: plain.uiVal = *source->puiVal; break;
        case VT_I4: plain.lVal = *source->plVal; break;
        case VT_UI4: plain.ulVal = *source->pulVal; break;
        case VT_INT: plain.intVal = *source->pintVal; break;
        case VT_UINT: plain.uintVal = *source->puintVal; break;
        case VT_I8: plain.llVal = *source->pllVal; break;
        case VT_UI8: plain.ullVal = *source->pullVal; break;
        case VT_R4: plain.fltVal = *source->pfltVal; break;
        case VT_R8: plain.dblVal = *source->pdblVal; break;
        case VT_DATE: plain.date = *source->pdate; break;
        case VT_BOOL: plain.boolVal = *source->pboolVal; break;
        case VT_ERROR: plain.scode = *source->pscode; break;
        case VT_BSTR: plain.bstrVal = *source->pbstrVal; break;
        case VT_DISPATCH:
        case VT_UNKNOWN: plain.punkVal = *source->ppunkVal; break;
        default: return DISP_E_BADVARTYPE;
    }
    return VariantCopy(destination, &plain);  // copies the text, adds the reference
}

// The flags argument is ignored. A by-reference source converts as the value it points to.
HRESULT VariantChangeType(VARIANT* destination, const VARIANT* source, std::uint16_t, VARTYPE type) {
    if (destination == nullptr || source == nullptr) return E_INVALIDARG;
    VARIANT work;
    VariantInit(&work);
    HRESULT hr = VariantCopyInd(&work, source);
    if (FAILED(hr)) return hr;
    hr = qvx::platform::ConvertInPlace(work, type);
    if (FAILED(hr)) {
        VariantClear(&work);
        return hr;
    }
    // When destination is source, its old content is freed here, after work already holds its own
    // copy.
    VariantClear(destination);
    *destination = work;
    return S_OK;
}
