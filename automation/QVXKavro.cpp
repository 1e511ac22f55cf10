// The object's COM side: creation, interfaces, dispatch and the twins. The method bodies are in
// QVXKavroMethods.cpp.
#include "automation/QVXKavro.h"

#include "automation/qvxComObject.h"
#include "automation/qvxGuids.h"
#include "automation/qvxInvoke.h"
#include "automation/qvxModuleLock.h"
#include "automation/qvxTypeInfo.h"

// With no outer, the standalone wrapper keeps its own reference count; with an outer, the
// aggregation wrapper forwards counting to it, and that case refuses any iid other than
// IID_IUnknown with CLASS_E_NOAGGREGATION.
HRESULT CreateQVXKavro(IUnknown* outer, REFIID iid, void** out) {
    if (outer == nullptr) return qvx::qvxComObject<qvx::QVXKavro>::Create(iid, out);
    return qvx::qvxAggObject<qvx::QVXKavro>::Create(outer, iid, out);
}

namespace qvx {

// Paired with the unlock in the destructor, so the module lock count rises by one for each live
// object and falls back when it is destroyed.
QVXKavro::QVXKavro() { qvxModuleLock::Lock(); }

QVXKavro::~QVXKavro() {
    // A session left open by the caller is closed here (nothing is sent), so its transport and
    // caches do not outlive the object.
    CloseSession();
    // Unlocked last, after the session is closed, so the count still includes this object while
    // the closing runs.
    qvxModuleLock::Unlock();
}

// IUnknown, IDispatch and IQVXKavro all get the same IQVXKavro pointer, so identity comparisons
// through any of these interfaces meet at one address.
HRESULT QVXKavro::InternalQueryInterface(REFIID iid, void** out) {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) || IsEqualIID(iid, IID_IQVXKavro)) {
        *out = static_cast<IQVXKavro*>(this);
        return S_OK;
    }
    if (IsEqualIID(iid, IID_ISupportErrorInfo)) {
        *out = static_cast<ISupportErrorInfo*>(this);
        return S_OK;
    }
    if (IsEqualIID(iid, IID_IQVXKavroFailure)) {
        *out = static_cast<IQVXKavroFailure*>(this);
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

// A caller that holds the same object through IDispatch and asks with IID_IDispatch gets S_FALSE,
// although it is the same object.
HRESULT STDMETHODCALLTYPE QVXKavro::InterfaceSupportsErrorInfo(REFIID riid) {
    return IsEqualIID(riid, IID_IQVXKavro) ? S_OK : S_FALSE;
}

// The twins: the plain method through the object's own interface (so a derived or wrapped
// implementation's behaviour applies), its result into *lError, and 0; E_POINTER, and nothing
// done, when lError is null.

HRESULT STDMETHODCALLTYPE QVXKavro::QVX_Connect2(BSTR a, USHORT b, BSTR c, BSTR d, LONG* lError) {
    // Once lError is valid the twin returns S_OK whatever the plain method returns. Example:
    // QVX_Connect fails with 1304, so *lError becomes 1304 and the call itself succeeds; a failure
    // HRESULT such as kCaught (0x8007000E) lands in *lError the same way.
    if (lError == nullptr) return E_POINTER;
    *lError = static_cast<IQVXKavro*>(this)->QVX_Connect(a, b, c, d);
    return S_OK;
}
HRESULT STDMETHODCALLTYPE QVXKavro::QVX_Disconnect2(LONG* lError) {
    if (lError == nullptr) return E_POINTER;
    *lError = static_cast<IQVXKavro*>(this)->QVX_Disconnect();
    return S_OK;
}
HRESULT STDMETHODCALLTYPE QVXKavro::SVR_Create2(BSTR a, BSTR b, USHORT c, BSTR d, USHORT e, LONG* lError) {
    if (lError == nullptr) return E_POINTER;
    *lError = static_cast<IQVXKavro*>(this)->SVR_Create(a, b, c, d, e);
    return S_OK;
}
HRESULT STDMETHODCALLTYPE QVXKavro::SVR_Delete2(BSTR a, LONG* lError) {
    if (lError == nullptr) return E_POINTER;
    *lError = static_cast<IQVXKavro*>(this)->SVR_Delete(a);
    return S_OK;
}
// Only lError is checked here; the output pointer a is handed to SVR_Enum as it is.
HRESULT STDMETHODCALLTYPE QVXKavro::SVR_Enum2(BSTR* a, LONG* lError) {
    if (lError == nullptr) return E_POINTER;
    *lError = static_cast<IQVXKavro*>(this)->SVR_Enum(a);
    return S_OK;
}
HRESULT STDMETHODCALLTYPE QVXKavro::SVR_Start2(BSTR a, LONG* lError) {
    if (lError == nullptr) return E_POINTER;
    *lError = static_cast<IQVXKavro*>(this)->SVR_Start(a);
    return S_OK;
}
HRESULT STDMETHODCALLTYPE QVXKavro::SVR_Stop2(BSTR a, LONG* lError) {
    if (lError == nullptr) return E_POINTER;
    *lError = static_cast<IQVXKavro*>(this)->SVR_Stop(a);
    return S_OK;
}
HRESULT STDMETHODCALLTYPE QVXKavro::SVR_Restart2(BSTR a, LONG* lError) {
    if (lError == nullptr) return E_POINTER;
    *lError = static_cast<IQVXKavro*>(this)->SVR_Restart(a);
    return S_OK;
}
HRESULT STDMETHODCALLTYPE QVXKavro::SVR_GetAttr2(BSTR a, BSTR b, BSTR* c, LONG* lError) {
    if (lError == nullptr) return E_POINTER;
    *lError = static_cast<IQVXKavro*>(this)->SVR_GetAttr(a, b, c);
    return S_OK;
}
HRESULT STDMETHODCALLTYPE QVXKavro::SVR_SetAttr2(BSTR a, BSTR b, BSTR c, LONG* lError) {
    if (lError == nullptr) return E_POINTER;
    *lError = static_cast<IQVXKavro*>(this)->SVR_SetAttr(a, b, c);
    return S_OK;
}
HRESULT STDMETHODCALLTYPE QVXKavro::GRP_Create2(BSTR a, BSTR b, LONG* lError) {
    if (lError == nullptr) return E_POINTER;
    *lError = static_cast<IQVXKavro*>(this)->GRP_Create(a, b);
    return S_OK;
}
HRESULT STDMETHODCALLTYPE QVXKavro::GRP_Delete2(BSTR a, BSTR b, LONG* lError) {
    if (lError == nullptr) return E_POINTER;
    *lError = static_cast<IQVXKavro*>(this)->GRP_Delete(a, b);
    return S_OK;
}
HRESULT STDMETHODCALLTYPE QVXKavro::GRP_Enum2(BSTR a, BSTR* b, LONG* lError) {
    if (lError == nullptr) return E_POINTER;
    *lError = static_cast<IQVXKavro*>(this)->GRP_Enum(a, b);
    return S_OK;
}
HRESULT STDMETHODCALLTYPE QVXKavro::GRP_GetMembers2(BSTR a, BSTR b, BSTR* c, LONG* lError) {
    if (lError == nullptr) return E_POINTER;
    *lError = static_cast<IQVXKavro*>(this)->GRP_GetMembers(a, b, c);
    return S_OK;
}
HRESULT STDMETHODCALLTYPE QVXKavro::GRP_SetMembers2(BSTR a, BSTR b, BSTR c, LONG* lError) {
    if (lError == nullptr) return E_POINTER;
    *lError = static_cast<IQVXKavro*>(this)->GRP_SetMembers(a, b, c);
    return S_OK;
}
HRESULT STDMETHODCALLTYPE QVXKavro::GRP_GetAttr2(BSTR a, BSTR b, BSTR c, BSTR* d, LONG* lError) {
    if (lError == nullptr) return E_POINTER;
    *lError = static_cast<IQVXKavro*>(this)->GRP_GetAttr(a, b, c, d);
    return S_OK;
}
HRESULT STDMETHODCALLTYPE QVXKavro::GRP_SetAttr2(BSTR a, BSTR b, BSTR c, BSTR d, LONG* lError) {
    if (lError == nullptr) return E_POINTER;
    *lError = static_cast<IQVXKavro*>(this)->GRP_SetAttr(a, b, c, d);
    return S_OK;
}
HRESULT STDMETHODCALLTYPE QVXKavro::USR_Create2(BSTR a, BSTR b, BSTR c, LONG* lError) {
    if (lError == nullptr) return E_POINTER;
    *lError = static_cast<IQVXKavro*>(this)->USR_Create(a, b, c);
    return S_OK;
}
HRESULT STDMETHODCALLTYPE QVXKavro::USR_Delete2(BSTR a, BSTR b, LONG* lError) {
    if (lError == nullptr) return E_POINTER;
    *lError = static_cast<IQVXKavro*>(this)->USR_Delete(a, b);
    return S_OK;
}
HRESULT STDMETHODCALLTYPE QVXKavro::USR_Enum2(BSTR a, BSTR* b, LONG* lError) {
    if (lError == nullptr) return E_POINTER;
    *lError = static_cast<IQVXKavro*>(this)->USR_Enum(a, b);
    return S_OK;
}
HRESULT STDMETHODCALLTYPE QVXKavro::USR_GetAttr2(BSTR a, BSTR b, BSTR c, BSTR* d, LONG* lError) {
    if (lError == nullptr) return E_POINTER;
    *lError = static_cast<IQVXKavro*>(this)->USR_GetAttr(a, b, c, d);
    return S_OK;
}
HRESULT STDMETHODCALLTYPE QVXKavro::USR_SetAttr2(BSTR a, BSTR b, BSTR c, BSTR d, LONG* lError) {
    if (lError == nullptr) return E_POINTER;
    *lError = static_cast<IQVXKavro*>(this)->USR_SetAttr(a, b, c, d);
    return S_OK;
}
// The last twin; its vtable slot must stay after SVR_GetSessions to match the dispatch table
// order.
HRESULT STDMETHODCALLTYPE QVXKavro::SVR_GetSessions2(BSTR a, BSTR* b, LONG* lError) {
    if (lError == nullptr) return E_POINTER;
    *lError = static_cast<IQVXKavro*>(this)->SVR_GetSessions(a, b);
    return S_OK;
}

}  // namespace qvx

// IDispatch.

namespace qvx {

HRESULT STDMETHODCALLTYPE QVXKavro::GetTypeInfoCount(UINT* pctinfo) {
    // The count comes from qvxTypeInfoCount; GetTypeInfo below accepts only index 0.
    if (pctinfo == nullptr) return E_POINTER;
    *pctinfo = qvxTypeInfoCount();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE QVXKavro::GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) {
    if (ppTInfo == nullptr) return E_POINTER;
    *ppTInfo = nullptr;
    if (iTInfo != 0) return DISP_E_BADINDEX;
    return qvxLoadTypeInfo(lcid, ppTInfo);
}

HRESULT STDMETHODCALLTYPE QVXKavro::GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                                                  DISPID* rgDispId) {
#ifdef _WIN32
    // Names are looked up in the registered type library's information. A process in which it
    // is not registered (a program that links the object itself) keeps the built-in table, which
    // holds the same names and numbers.
    if (IsEqualIID(riid, IID_NULL) && rgszNames != nullptr && rgDispId != nullptr) {
        ITypeInfo* info = nullptr;
        if (SUCCEEDED(qvxLoadTypeInfo(lcid, &info))) {
            // The type information's answer is returned as it is, including a name it does not
            // know; only a failed load falls back to the built-in table.
            const HRESULT hr = info->GetIDsOfNames(rgszNames, cNames, rgDispId);
            // Drops the reference received through &info, so the type information is not held
            // after the lookup.
            info->Release();
            return hr;
        }
    }
#endif
    // The path for a non-null riid or null arrays, for a type library that did not load, and for
    // every call in non-Windows builds.
    return qvxGetIDsOfNames(riid, rgszNames, cNames, lcid, rgDispId);
}

HRESULT STDMETHODCALLTYPE QVXKavro::Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                                           DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                                           UINT* puArgErr) {
    // The object's own IQVXKavro pointer is handed over, so a DISPID reaches the vtable slot that
    // the layout test ties to it (table entry i at slot 7 + i).
    return qvxInvoke(static_cast<IQVXKavro*>(this), dispIdMember, riid, lcid, wFlags, pDispParams, pVarResult,
                     pExcepInfo, puArgErr);
}

}  // namespace qvx
