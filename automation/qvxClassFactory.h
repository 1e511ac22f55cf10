#pragma once
// The class factory of one creatable class. It makes objects through the class's creator, alone
// or aggregated in an outer object, and LockServer locks and unlocks the module.
//
// The object map keeps one factory per class, made on first request, and holds one reference to
// it for the life of the module; that reference does not lock the module. Every further
// reference (a client that keeps the factory) does, so the module does not unload under a
// client's factory.
#include <atomic>

#include "platform/Com.h"

namespace qvx {

class qvxClassFactory final : public IClassFactory {
public:
    // Makes a new object of the class: `outer` null for a plain object, else the controlling
    // object of an aggregate (then `iid` is IID_IUnknown and *out gets the inner IUnknown).
    using Creator = HRESULT (*)(IUnknown* outer, REFIID iid, void** out);

    // A new factory with one reference (the object map's), or null when memory is short.
    static qvxClassFactory* Create(Creator creator);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    // E_POINTER without `out`; CLASS_E_NOAGGREGATION when an outer object asks for another
    // interface than IID_IUnknown; otherwise what the creator answers.
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override;
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;

private:
    explicit qvxClassFactory(Creator creator) : m_creator(creator) {}
    ~qvxClassFactory() = default;

    Creator m_creator;
    std::atomic<ULONG> m_refs{1};
};

}  // namespace qvx
