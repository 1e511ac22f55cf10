/*
 * Implements the class factory. Its reference count starts at 1 for the object map, and only
 * references beyond that one lock the module. CreateInstance checks the out pointer and the
 * aggregation rule, then hands creation to the stored creator.
 */
#include "automation/qvxClassFactory.h"

#include <new>

#include "automation/qvxModuleLock.h"

namespace qvx {

qvxClassFactory* qvxClassFactory::Create(Creator creator) {
    // With nothrow, a failed allocation gives null instead of throwing std::bad_alloc, so the
    // caller must check the result.
    return new (std::nothrow) qvxClassFactory(creator);
}

HRESULT STDMETHODCALLTYPE qvxClassFactory::QueryInterface(REFIID iid, void** out) {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
        *out = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE qvxClassFactory::AddRef() {
    const ULONG count = m_refs.fetch_add(1) + 1;
    if (count == 2) qvxModuleLock::Lock();  // the first reference beyond the object map's
    return count;
}

ULONG STDMETHODCALLTYPE qvxClassFactory::Release() {
    const ULONG count = m_refs.fetch_sub(1) - 1;
    if (count == 1) qvxModuleLock::Unlock();  // only the object map's reference is left
    if (count == 0) delete this;
    return count;
}

HRESULT STDMETHODCALLTYPE qvxClassFactory::CreateInstance(IUnknown* outer, REFIID iid, void** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    // Since *out was cleared first, this refusal and every other failure leave the caller a null
    // pointer.
    if (outer != nullptr && !IsEqualIID(iid, IID_IUnknown)) return CLASS_E_NOAGGREGATION;
    return m_creator(outer, iid, out);
}

// The factory keeps no count of its own here, so each LockServer(TRUE) needs a matching
// LockServer(FALSE).
HRESULT STDMETHODCALLTYPE qvxClassFactory::LockServer(BOOL lock) {
    if (lock)
        qvxModuleLock::Lock();
    else
        qvxModuleLock::Unlock();
    return S_OK;
}

}  // namespace qvx
