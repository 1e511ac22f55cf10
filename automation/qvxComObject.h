#pragma once
// The two ways a COM object of ours lives, over one non-delegating core class T:
//
//   qvxComObject<T>  alone: its IUnknown is T's own, with its own reference count; deleted at 0.
//   qvxAggObject<T>  aggregated in an outer object: the inner (non-delegating) IUnknown, handed to
//                    the outer object, owns the count and answers IID_IUnknown with itself; the
//                    contained T delegates QueryInterface, AddRef and Release to the outer
//                    object's IUnknown, as every interface of an aggregated object must.
//
// T provides the COM interfaces except the three IUnknown slots, and
//   HRESULT InternalQueryInterface(REFIID iid, void** out)
// which hands out one of its interfaces (without adding a reference) or answers E_NOINTERFACE;
// IID_IUnknown must give the interface whose IUnknown slots are T's.
//
// Reference counts are atomic: an object may be released from another thread than its user.
#include <atomic>
#include <new>

#include "platform/Com.h"

namespace qvx {

template <class T>
class qvxComObject final : public T {
public:
    template <class... A>
    explicit qvxComObject(A&&... args) : T(static_cast<A&&>(args)...) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (out == nullptr) return E_POINTER;
        *out = nullptr;
        const HRESULT hr = this->InternalQueryInterface(iid, out);
        if (SUCCEEDED(hr)) AddRef();
        return hr;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --m_refs;
        if (left == 0) delete this;
        return left;
    }

    // A new object with no reference, queried for `iid`: on success *out holds the one reference,
    // otherwise the object is gone again.
    template <class... A>
    static HRESULT Create(REFIID iid, void** out, A&&... args) {
        if (out == nullptr) return E_POINTER;
        *out = nullptr;
        auto* object = new (std::nothrow) qvxComObject(static_cast<A&&>(args)...);
        if (object == nullptr) return E_OUTOFMEMORY;
        object->AddRef();
        const HRESULT hr = object->QueryInterface(iid, out);
        object->Release();
        return hr;
    }

private:
    ~qvxComObject() = default;
    std::atomic<ULONG> m_refs{0};
};

template <class T>
class qvxAggObject final : public IUnknown {
public:
    explicit qvxAggObject(IUnknown* outer) : m_contained(outer) {}

    // The inner IUnknown: never delegates.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (out == nullptr) return E_POINTER;
        *out = nullptr;
        if (IsEqualIID(iid, IID_IUnknown)) {
            *out = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        const HRESULT hr = m_contained.InternalQueryInterface(iid, out);
        if (SUCCEEDED(hr)) static_cast<IUnknown*>(*out)->AddRef();  // reaches the outer object
        return hr;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --m_refs;
        if (left == 0) delete this;
        return left;
    }

    // The inner IUnknown of a new object aggregated by `outer`; `iid` must be IID_IUnknown, as
    // COM requires of an aggregated creation (otherwise CLASS_E_NOAGGREGATION).
    static HRESULT Create(IUnknown* outer, REFIID iid, void** out) {
        if (out == nullptr) return E_POINTER;
        *out = nullptr;
        if (outer == nullptr) return E_INVALIDARG;
        if (!IsEqualIID(iid, IID_IUnknown)) return CLASS_E_NOAGGREGATION;
        auto* object = new (std::nothrow) qvxAggObject(outer);
        if (object == nullptr) return E_OUTOFMEMORY;
        object->AddRef();
        *out = static_cast<IUnknown*>(object);
        return S_OK;
    }

private:
    class Contained final : public T {
    public:
        explicit Contained(IUnknown* outer) : m_outer(outer) {}
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
            return m_outer->QueryInterface(iid, out);
        }
        ULONG STDMETHODCALLTYPE AddRef() override { return m_outer->AddRef(); }
        ULONG STDMETHODCALLTYPE Release() override { return m_outer->Release(); }

    private:
        IUnknown* m_outer;  // not counted: the outer object owns us
    };

    ~qvxAggObject() = default;
    Contained m_contained;
    std::atomic<ULONG> m_refs{0};
};

}  // namespace qvx
