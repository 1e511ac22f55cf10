/*
 * Supplies IQVXKavro's type information for IDispatch. On Windows, the first request loads the
 * registered type library under a mutex and caches the ITypeInfo for the rest of the process.
 * Other platforms report a count of 0 and E_NOTIMPL.
 */
#include "automation/qvxTypeInfo.h"

#ifdef _WIN32
#include <mutex>

#include "automation/qvxGuids.h"
#endif

namespace qvx {

#ifdef _WIN32
namespace {
std::mutex g_typeInfoLock;
ITypeInfo* g_typeInfo = nullptr;  // kept for the life of the process
}  // namespace

UINT qvxTypeInfoCount() { return 1; }

HRESULT qvxLoadTypeInfo(LCID lcid, ITypeInfo** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    std::lock_guard<std::mutex> hold(g_typeInfoLock);
    if (g_typeInfo == nullptr) {
        ITypeLib* library = nullptr;
        HRESULT hr = LoadRegTypeLib(LIBID_QVXCOMLib, kQvxTypeLibMajor, kQvxTypeLibMinor, lcid, &library);
        if (FAILED(hr)) return hr;
        hr = library->GetTypeInfoOfGuid(IID_IQVXKavro, &g_typeInfo);
        library->Release();
        if (FAILED(hr)) return hr;
    }
    // The cached pointer keeps its own reference, so every caller gets an extra one that it must
    // Release.
    g_typeInfo->AddRef();
    *out = g_typeInfo;
    return S_OK;
}
#else
UINT qvxTypeInfoCount() { return 0; }

HRESULT qvxLoadTypeInfo(LCID, ITypeInfo** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    return E_NOTIMPL;
}
#endif

}  // namespace qvx
