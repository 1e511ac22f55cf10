/*
 * Implements GetIDsOfNames and Invoke for IQVXKavro on top of the dispatch method table. Names map
 * to method ids, and parameter names map to their positions. Invoke first places every caller
 * argument at its parameter, then converts the inputs and prepares each output. It then calls the
 * table entry, hands every output back with FinishOutput, and only then decides the result. A
 * Variable output owns a converted copy of its text until FinishOutput or the release lambda frees
 * it, so every path out of Invoke must go through one of the two.
 */
#include "automation/qvxInvoke.h"

#include <array>
#include <cstring>
#include <string_view>

#include "automation/qvxDispatchTable.h"
#include "foundation/qvText.h"

namespace qvx {
namespace {

// A null pointer gives an empty view; otherwise the length is found by scanning to the terminating
// zero, so the view ends at the first zero character.
std::u16string_view ViewOf(const OLECHAR* text) {
    if (text == nullptr) return {};
    const auto* chars = reinterpret_cast<const char16_t*>(text);
    return std::u16string_view(chars);
}

// A VARIANT that is cleared when it goes.
struct OwnedVariant {
    // The destructor's VariantClear frees a BSTR or releases an object held here, so a value taken
    // out must first be detached (as PrepareOutput does). Copying is deleted so that no two owners
    // clear the same value.
    VARIANT v;
    OwnedVariant() { VariantInit(&v); }
    ~OwnedVariant() { VariantClear(&v); }
    OwnedVariant(const OwnedVariant&) = delete;
    OwnedVariant& operator=(const OwnedVariant&) = delete;
};

// `source` (read through a reference) converted to `type` into `out`.
HRESULT Convert(VARIANT& source, VARTYPE type, OwnedVariant& out) {
    // VariantCopyInd follows one level of VT_BYREF, so `out` gets its own copy of the referenced
    // value and the in-place conversion never touches the caller's variant. On failure `out` may
    // still hold that copy, which its destructor frees.
    HRESULT hr = VariantCopyInd(&out.v, &source);
    if (FAILED(hr)) return hr;
    if (out.v.vt == type) return S_OK;
    return VariantChangeType(&out.v, &out.v, 0, type);
}

bool IsObject(VARTYPE type) { return type == VT_DISPATCH || type == VT_UNKNOWN; }

// A by-reference variant whose target is a by-reference variant again (itself, or any chain or
// cycle of them). Scripts pass one level; more is refused before anything is read through it.
bool IsNestedReference(const VARIANT& arg) {
    // Only the second level is inspected, so a self-reference or a two-variant cycle is caught
    // without ever following the chain.
    return arg.vt == (VT_BYREF | VT_VARIANT) && arg.pvarVal != nullptr &&
           arg.pvarVal->vt == (VT_BYREF | VT_VARIANT);
}

// Writes `value` into the property "value" of an output object.
HRESULT PutValueProperty(IUnknown* object, LCID lcid, VARIANT& value) {
    if (object == nullptr) return DISP_E_TYPEMISMATCH;
    DISPID putId = DISPID_PROPERTYPUT;
    // A property put takes the value as its single argument, named DISPID_PROPERTYPUT; the value
    // is only borrowed here.
    DISPPARAMS put{&value, &putId, 1, 1};
    static const OLECHAR kValue[] = {'v', 'a', 'l', 'u', 'e', 0};
    IDispatchEx* ex = nullptr;
    // IDispatchEx is tried first because GetDispID with fdexNameEnsure creates the property when
    // missing, which lets an empty script object receive the value.
    if (SUCCEEDED(object->QueryInterface(QVX_IID_IDispatchEx, reinterpret_cast<void**>(&ex))) && ex != nullptr) {
        BSTR name = SysAllocString(kValue);
        if (name == nullptr) {
            ex->Release();
            return E_OUTOFMEMORY;
        }
        DISPID id = DISPID_UNKNOWN;
        HRESULT hr = ex->GetDispID(name, fdexNameEnsure | fdexNameCaseSensitive, &id);
        SysFreeString(name);
        if (SUCCEEDED(hr)) hr = ex->InvokeEx(id, lcid, DISPATCH_PROPERTYPUT, &put, nullptr, nullptr, nullptr);
        ex->Release();
        return hr;
    }
    // Without IDispatchEx the object must already expose "value"; a GetIDsOfNames failure such as
    // DISP_E_UNKNOWNNAME is returned, and Invoke reports it against this argument.
    IDispatch* disp = nullptr;
    if (FAILED(object->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&disp))) || disp == nullptr)
        return DISP_E_TYPEMISMATCH;
    LPOLESTR names[] = {const_cast<OLECHAR*>(kValue)};
    DISPID id = DISPID_UNKNOWN;
    HRESULT hr = disp->GetIDsOfNames(IID_NULL, names, 1, lcid, &id);
    if (SUCCEEDED(hr)) hr = disp->Invoke(id, IID_NULL, lcid, DISPATCH_PROPERTYPUT, &put, nullptr, nullptr, nullptr);
    disp->Release();
    return hr;
}

// How one output reaches the caller.
enum class OutWay { Direct, Variable, Object };

// Holds one output's state between PrepareOutput and FinishOutput; Invoke keeps one per parameter
// and leaves the record unused for inputs.
struct Output {
    OutWay way = OutWay::Direct;
    VARIANT* target = nullptr;   // the caller's argument (Object: holds the object)
    // Null when nothing converts. The method may overwrite it without freeing, which is why the
    // starting pointer is kept separately in initialText.
    BSTR text = nullptr;         // what the method sees and may replace
    // FinishOutput compares `text` against this to tell whether the method stored a new text; for
    // an Object output both start null.
    BSTR initialText = nullptr;  // our copy of the variable's text, owned until the end
    // Starts at 0 when the variable's value does not convert to a long.
    LONG number = 0;
};

// Sets up output `out` of `kind` for the caller's argument `arg`.
HRESULT PrepareOutput(qvxArgKind kind, VARIANT& arg, Output& out) {
    const VARTYPE wanted = kind == qvxArgKind::TextOut ? VT_BSTR : VT_I4;
    out.target = &arg;
    if (arg.vt == (VT_BYREF | wanted)) {
        out.way = OutWay::Direct;
        if (arg.byref == nullptr) return DISP_E_TYPEMISMATCH;
        if (kind == qvxArgKind::TextOut) {
            out.text = *arg.pbstrVal;
            out.initialText = out.text;  // the caller's own: not ours to free unless replaced
        } else {
            out.number = *arg.plVal;
        }
        return S_OK;
    }
    // A conversion failure is ignored on purpose: the method then starts from a null text or 0,
    // and its output is still written back. Example: a variable holding VT_I4 5 gives a text
    // output the copy "5".
    if (arg.vt == (VT_BYREF | VT_VARIANT)) {
        if (arg.pvarVal == nullptr) return DISP_E_TYPEMISMATCH;
        out.way = OutWay::Variable;
        OwnedVariant current;
        if (SUCCEEDED(Convert(*arg.pvarVal, wanted, current))) {
            if (kind == qvxArgKind::TextOut) {
                out.text = current.v.bstrVal;
                // Detaching the BSTR keeps `current`'s destructor from freeing what the Output now
                // owns.
                current.v.bstrVal = nullptr;
                current.v.vt = VT_EMPTY;
                out.initialText = out.text;
            } else {
                out.number = current.v.lVal;
            }
        }
        return S_OK;
    }
    // Accepted by value or by reference; the method starts from a null text and 0, and the object
    // is written only at the end.
    if (IsObject(arg.vt) || arg.vt == (VT_BYREF | VT_DISPATCH) || arg.vt == (VT_BYREF | VT_UNKNOWN)) {
        IUnknown* object = (arg.vt & VT_BYREF) ? (arg.ppunkVal ? *arg.ppunkVal : nullptr) : arg.punkVal;
        if (object == nullptr) return DISP_E_TYPEMISMATCH;
        out.way = OutWay::Object;
        return S_OK;
    }
    return DISP_E_TYPEMISMATCH;
}

// Hands output `out` back to the caller; frees what is ours.
HRESULT FinishOutput(qvxArgKind kind, Output& out, LCID lcid) {
    VARIANT& arg = *out.target;
    if (kind == qvxArgKind::TextOut) {
        // The method signals a stored text only by leaving a different pointer; for an Object
        // output the start is null, so any non-null text counts.
        const bool stored = out.text != out.initialText;
        switch (out.way) {
            case OutWay::Direct:
                if (stored) {
                    // The caller's BSTR is freed only when replaced, because the method overwrote
                    // the pointer without freeing it.
                    SysFreeString(*arg.pbstrVal);
                    *arg.pbstrVal = out.text;
                }
                return S_OK;
            case OutWay::Variable:
                if (stored) {
                    // This frees the variable's own old value, not the converted copy, before the
                    // variable takes ownership of the new text.
                    VariantClear(arg.pvarVal);
                    arg.pvarVal->vt = VT_BSTR;
                    arg.pvarVal->bstrVal = out.text;
                }
                // The converted copy is freed whether or not anything was stored. When nothing was
                // stored, `text` is that same pointer.
                SysFreeString(out.initialText);
                return S_OK;
            case OutWay::Object: {
                if (!stored) return S_OK;
                VARIANT value;
                VariantInit(&value);
                value.vt = VT_BSTR;
                value.bstrVal = out.text;
                IUnknown* object = (arg.vt & VT_BYREF) ? *arg.ppunkVal : arg.punkVal;
                const HRESULT hr = PutValueProperty(object, lcid, value);
                // This frees the method's text after the put, so the object must keep its own
                // copy.
                VariantClear(&value);
                return hr;
            }
        }
        return S_OK;
    }
    // Long outputs have no "stored" test: each is written back and replaces whatever type the
    // variable held, so a text "stale" becomes VT_I4.
    switch (out.way) {
        case OutWay::Direct: *arg.plVal = out.number; return S_OK;
        case OutWay::Variable:
            VariantClear(arg.pvarVal);
            arg.pvarVal->vt = VT_I4;
            arg.pvarVal->lVal = out.number;
            return S_OK;
        case OutWay::Object: {
            VARIANT value;
            VariantInit(&value);
            value.vt = VT_I4;
            value.lVal = out.number;
            IUnknown* object = (arg.vt & VT_BYREF) ? *arg.ppunkVal : arg.punkVal;
            return PutValueProperty(object, lcid, value);
        }
    }
    return S_OK;
}

}  // namespace

// Each further name is matched case-insensitively against the found method's parameter names and
// gets that index; for SVR_GetAttr, "pszAttrValue" gives 2. Any unknown name gets DISPID_UNKNOWN
// and makes the result DISP_E_UNKNOWNNAME, while the known ids are still filled in.
HRESULT qvxGetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
    if (!IsEqualIID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    // A zero count asks for nothing and is answered before the pointers are checked.
    if (count == 0) return S_OK;
    if (names == nullptr || ids == nullptr) return E_INVALIDARG;
    const qvxDispMethod* method = qvxFindDispMethod(ViewOf(names[0]));
    HRESULT hr = S_OK;
    ids[0] = method ? method->id : DISPID_UNKNOWN;
    if (method == nullptr) hr = DISP_E_UNKNOWNNAME;
    for (UINT i = 1; i < count; ++i) {
        ids[i] = DISPID_UNKNOWN;
        if (method != nullptr) {
            for (std::size_t p = 0; p < method->count; ++p)
                if (EqualsNoCase(method->params[p], ViewOf(names[i]))) ids[i] = static_cast<DISPID>(p);
        }
        if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
}

HRESULT qvxInvoke(IQVXKavro* object, DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                  VARIANT* result, EXCEPINFO* exception, UINT* argError) {
    if (!IsEqualIID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    const qvxDispMethod* method = qvxFindDispMethod(id);
    if (method == nullptr) return DISP_E_MEMBERNOTFOUND;
    // A call carrying neither DISPATCH_METHOD nor DISPATCH_PROPERTYGET, such as a plain property
    // put, is refused as not found.
    if ((flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET)) == 0) return DISP_E_MEMBERNOTFOUND;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    // A null DISPPARAMS counts as zero arguments, which passes only for a method without
    // parameters.
    if (params == nullptr) params = &none;
    if (params->cArgs != 0 && params->rgvarg == nullptr) return E_INVALIDARG;
    if (params->cNamedArgs > params->cArgs) return E_INVALIDARG;
    if (params->cNamedArgs != 0 && params->rgdispidNamedArgs == nullptr) return E_INVALIDARG;
    // The counts must match exactly; no parameter is optional.
    if (params->cArgs != method->count) return DISP_E_BADPARAMCOUNT;

    // The caller's argument of each parameter, and its index in rgvarg (for puArgErr).
    std::array<VARIANT*, kQvxMaxArgs> slot{};
    std::array<UINT, kQvxMaxArgs> where{};
    // rgvarg holds the arguments last to first with the named ones in front, so positional
    // parameter i sits at cArgs-1-i. Example with 4 arguments, 2 of them named: parameters 0 and 1
    // come from rgvarg[3] and rgvarg[2], and rgvarg[0] and rgvarg[1] go to the parameters that
    // rgdispidNamedArgs gives.
    const UINT positional = params->cArgs - params->cNamedArgs;
    for (UINT i = 0; i < positional; ++i) {
        where[i] = params->cArgs - 1 - i;
        slot[i] = &params->rgvarg[where[i]];
    }
    for (UINT j = 0; j < params->cNamedArgs; ++j) {
        const DISPID p = params->rgdispidNamedArgs[j];
        // A named index that is out of range, names a positional parameter or repeats one is
        // refused, with argError set to its position j. Because the counts match and no slot is
        // filled twice, every slot is filled after this loop.
        if (p < 0 || static_cast<std::size_t>(p) >= method->count || slot[static_cast<std::size_t>(p)] != nullptr) {
            if (argError) *argError = j;
            return DISP_E_PARAMNOTFOUND;
        }
        where[static_cast<std::size_t>(p)] = j;
        slot[static_cast<std::size_t>(p)] = &params->rgvarg[j];
    }

    std::array<qvxArg, kQvxMaxArgs> args{};
    std::array<OwnedVariant, kQvxMaxArgs> inputs;
    std::array<Output, kQvxMaxArgs> outputs{};
    std::size_t prepared = 0;  // outputs set up so far (their copies are freed on every way out)
    // Only Variable outputs own a copy: Direct ones borrow the caller's BSTR and Object ones start
    // with none.
    auto release = [&] {
        for (std::size_t i = 0; i < prepared; ++i)
            if (outputs[i].way == OutWay::Variable) SysFreeString(outputs[i].initialText);
    };
    for (std::size_t i = 0; i < method->count; ++i) {
        VARIANT& arg = *slot[i];
        // Nested references are refused before Convert or PrepareOutput reads through them.
        HRESULT hr = IsNestedReference(arg) ? DISP_E_TYPEMISMATCH : S_OK;
        if (SUCCEEDED(hr)) switch (method->kinds[i]) {
            case qvxArgKind::Text:
                // These two cases borrow the caller's BSTR without copying. Any other type is
                // converted into inputs[i], which owns the result until Invoke returns.
                if (arg.vt == VT_BSTR) {
                    args[i].text = arg.bstrVal;
                } else if (arg.vt == (VT_BYREF | VT_BSTR) && arg.pbstrVal != nullptr) {
                    args[i].text = *arg.pbstrVal;
                } else if (SUCCEEDED(hr = Convert(arg, VT_BSTR, inputs[i]))) {
                    args[i].text = inputs[i].v.bstrVal;
                }
                break;
            case qvxArgKind::UShort:
                // Out-of-range values fail here: 70000 and -1 both give DISP_E_OVERFLOW.
                if (SUCCEEDED(hr = Convert(arg, VT_UI2, inputs[i]))) args[i].ushort = inputs[i].v.uiVal;
                break;
            case qvxArgKind::Long:
                if (SUCCEEDED(hr = Convert(arg, VT_I4, inputs[i]))) args[i].number = inputs[i].v.lVal;
                break;
            case qvxArgKind::TextOut:
            case qvxArgKind::LongOut:
                hr = PrepareOutput(method->kinds[i], arg, outputs[i]);
                if (SUCCEEDED(hr)) {
                    // Both pointers are set; the table's call uses whichever its parameter kind
                    // needs.
                    args[i].textOut = &outputs[i].text;
                    args[i].numberOut = &outputs[i].number;
                }
                break;
        }
        // The failed output is counted too, which is harmless because a failed PrepareOutput
        // leaves initialText null.
        prepared = i + 1;
        if (FAILED(hr)) {
            // argError is the argument's position in rgvarg, not its parameter index.
            if (argError) *argError = where[i];
            release();
            return hr;
        }
    }

    const HRESULT code = method->call(object, args.data());

    HRESULT handedBack = S_OK;
    LONG value = code;
    // Outputs are handed back even when the method failed, which also frees every copy. The first
    // hand-back failure is kept together with its position.
    for (std::size_t i = 0; i < method->count; ++i) {
        const qvxArgKind kind = method->kinds[i];
        if (kind != qvxArgKind::TextOut && kind != qvxArgKind::LongOut) continue;
        // With several long outputs the last one sets the call's value.
        if (kind == qvxArgKind::LongOut) value = outputs[i].number;  // a twin's lError
        const HRESULT hr = FinishOutput(kind, outputs[i], lcid);
        if (FAILED(hr) && SUCCEEDED(handedBack)) {
            handedBack = hr;
            if (argError) *argError = where[i];
        }
    }
    // A failed method takes precedence over a failed hand-back: the caller gets DISP_E_EXCEPTION
    // with the code in scode and the rest of EXCEPINFO zeroed, and `result` is left untouched.
    if (FAILED(code)) {
        if (exception != nullptr) {
            std::memset(exception, 0, sizeof *exception);
            exception->scode = code;
        }
        return DISP_E_EXCEPTION;
    }
    if (FAILED(handedBack)) return handedBack;
    if (result != nullptr) {
        VariantInit(result);
        result->vt = VT_I4;
        result->lVal = value;
    }
    return S_OK;
}

}  // namespace qvx
