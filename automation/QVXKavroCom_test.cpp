// The object's COM lifetime: interfaces, identity, reference counts, aggregation, module lock.
#include <gtest/gtest.h>

#include "automation/QVXKavro.h"
#include "automation/qvxGuids.h"
#include "automation/qvxModuleLock.h"

namespace {

// Null on failure; on success the caller owns the reference the query took and must release it.
template <class T>
T* Query(IUnknown* object, REFIID iid) {
    void* out = nullptr;
    if (FAILED(object->QueryInterface(iid, &out))) return nullptr;
    return static_cast<T*>(out);
}

// References: the object starts at 1, and the three queries bring it to 4.
TEST(QVXKavroCom, StandaloneAnswersItsInterfacesWithOneIdentity) {
    const auto locks = qvx::qvxModuleLock::Count();
    IQVXKavro* object = nullptr;
    ASSERT_EQ(CreateQVXKavro(nullptr, IID_IQVXKavro, reinterpret_cast<void**>(&object)), S_OK);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(qvx::qvxModuleLock::Count(), locks + 1);

    IUnknown* unknown = Query<IUnknown>(object, IID_IUnknown);
    IDispatch* dispatch = Query<IDispatch>(object, IID_IDispatch);
    ISupportErrorInfo* errorInfo = Query<ISupportErrorInfo>(object, IID_ISupportErrorInfo);
    ASSERT_TRUE(unknown && dispatch && errorInfo);
    EXPECT_EQ(Query<IUnknown>(errorInfo, IID_IUnknown), unknown);  // identity from any interface
    // Drops the extra reference taken by the identity query on the line above, which returned this
    // same pointer.
    unknown->Release();
    EXPECT_EQ(errorInfo->InterfaceSupportsErrorInfo(IID_IQVXKavro), S_OK);
    EXPECT_EQ(errorInfo->InterfaceSupportsErrorInfo(IID_IDispatch), S_FALSE);

    // Prefilled with a non-null value so the test can see the failing query write null.
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(object->QueryInterface(IID_IClassFactory, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);

    // The counts fall 3, 2, 1, 0 across different interfaces, so all of them share one count; the
    // last release destroys the object and the module count returns to its starting value.
    EXPECT_EQ(unknown->Release(), 3u);
    EXPECT_EQ(dispatch->Release(), 2u);
    EXPECT_EQ(errorInfo->Release(), 1u);
    EXPECT_EQ(object->Release(), 0u);
    EXPECT_EQ(qvx::qvxModuleLock::Count(), locks);
}

TEST(QVXKavroCom, CreationArguments) {
    // A null out pointer is refused before any object is made.
    EXPECT_EQ(CreateQVXKavro(nullptr, IID_IQVXKavro, nullptr), E_POINTER);
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(CreateQVXKavro(nullptr, IID_IClassFactory, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
}

// An outer object that aggregates QVXKavro: it hands out the inner object's interfaces and counts
// every reference taken through them.
class Outer final : public IUnknown {
public:
    // The outer object passes itself as the outer and receives the inner object's non-delegating
    // IUnknown; m_refs starts at 1 for its own stack reference, and Release never deletes it.
    Outer() { EXPECT_EQ(CreateQVXKavro(this, IID_IUnknown, reinterpret_cast<void**>(&m_inner)), S_OK); }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (IsEqualIID(iid, IID_IUnknown)) {
            *out = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        // Every other interface comes from the inner object, whose delegating AddRef then raises
        // the outer count.
        return m_inner->QueryInterface(iid, out);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --m_refs; }
    // Releases the only reference on the inner object's own count, destroying it and dropping its
    // module lock.
    void Destroy() { m_inner->Release(); }
    ULONG m_refs = 1;
    IUnknown* m_inner = nullptr;
};

TEST(QVXKavroCom, AggregatedDelegatesToTheOuterObject) {
    const auto locks = qvx::qvxModuleLock::Count();
    Outer outer;
    ASSERT_NE(outer.m_inner, nullptr);
    EXPECT_EQ(qvx::qvxModuleLock::Count(), locks + 1);

    IQVXKavro* object = Query<IQVXKavro>(&outer, IID_IQVXKavro);
    ASSERT_NE(object, nullptr);
    // Then the IUnknown query returns the outer object and adds one (3), and the two releases
    // below bring the count back to 1.
    EXPECT_EQ(outer.m_refs, 2u);  // the reference went to the outer object
    EXPECT_EQ(Query<IUnknown>(object, IID_IUnknown), static_cast<IUnknown*>(&outer));
    EXPECT_EQ(outer.m_refs, 3u);
    object->Release();
    object->Release();
    EXPECT_EQ(outer.m_refs, 1u);

    outer.Destroy();
    EXPECT_EQ(qvx::qvxModuleLock::Count(), locks);
}

// Asking for IQVXKavro while aggregating is refused and out is nulled; the outer's own inner
// object was still made, so Destroy is still needed.
TEST(QVXKavroCom, AggregationNeedsTheInnerUnknown) {
    Outer outer;
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(CreateQVXKavro(&outer, IID_IQVXKavro, &out), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(out, nullptr);
    outer.Destroy();
}

}  // namespace
