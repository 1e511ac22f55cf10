/*
 * Tests the module against a one-entry object map whose class Thing counts module locks and whose
 * update function records each call, both inspected through globals that SetUp resets. The fixture
 * Inits the module for each test and checks after Term that the cached factory is gone and no lock
 * is left. The tests cover factory caching and refusals, plain and aggregated creation, when the
 * module may unload, and registration. The tests of full registration, the secret key and the
 * built-in script run only when _WIN32 is not defined.
 */
#include "automation/qvxModule.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "automation/qvxModuleLock.h"
#include "foundation/qvRegistry.h"
#include "foundation/qvSecretKey.h"
#include "platform/Module.h"
#include "platform/testing/TemporaryRegistry.h"

namespace qvx {
namespace {

// Runs during static initialisation, before any test, so every registry access of this file uses
// the temporary store.
[[maybe_unused]] const bool g_store = testing::UseTemporaryRegistryStore();

constexpr CLSID kClass = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};
constexpr CLSID kOtherClass = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x56}};
constexpr GUID kLibrary = {0x0DFCB56B, 0xE764, 0x428E, {0x93, 0x8B, 0x67, 0x9D, 0xDD, 0xF0, 0x8E, 0x28}};

// A small class of the map: locks the module while it lives, as every object of the module does.
class Thing final : public IUnknown {
public:
    // Adds one to Count() for each live Thing; the destructor takes it back.
    explicit Thing(IUnknown* outer) : m_outer(outer) { qvxModuleLock::Lock(); }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (out == nullptr) return E_POINTER;
        *out = nullptr;
        // Only IUnknown is offered, so a query for IID_IDispatch fails.
        if (!IsEqualIID(iid, IID_IUnknown)) return E_NOINTERFACE;
        *out = this;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --m_refs;
        // The last Release deletes the object and so unlocks the module.
        if (left == 0) delete this;
        return left;
    }
    IUnknown* Outer() const { return m_outer; }

private:
    ~Thing() { qvxModuleLock::Unlock(); }
    IUnknown* m_outer;
    std::atomic<ULONG> m_refs{0};
};

std::vector<IUnknown*> g_outers;  // the outer object of each creation
HRESULT CreateThing(IUnknown* outer, REFIID iid, void** out) {
    g_outers.push_back(outer);
    auto* thing = new Thing(outer);
    // The count goes 0 to 1 here, to 2 on a successful query and back to 1 after the Release; when
    // the query fails, the Release reaches 0 and deletes the Thing, so no lock is left.
    thing->AddRef();
    const HRESULT hr = thing->QueryInterface(iid, out);
    thing->Release();
    return hr;
}

std::vector<bool> g_updates;  // the mode of each registry update
HRESULT g_updateResult = S_OK;
HRESULT UpdateThing(bool bRegister) {
    g_updates.push_back(bRegister);
    return g_updateResult;
}

class qvxModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_outers.clear();
        g_updates.clear();
        g_updateResult = S_OK;
        // The entry starts with no cached factory; Init binds the module to this fixture's array.
        m_map[0] = {&kClass, &UpdateThing, &CreateThing, nullptr};
        m_module.Init(m_map, kLibrary, 1, 0);
        // Each test must start without a live object or server lock left by an earlier one.
        ASSERT_EQ(qvxModuleLock::Count(), 0);
    }
    void TearDown() override {
        m_module.Term();
        EXPECT_EQ(m_map[0].pCachedFactory, nullptr);
        EXPECT_EQ(qvxModuleLock::Count(), 0);
    }
    IClassFactory* Factory() {
        IClassFactory* factory = nullptr;
        EXPECT_EQ(m_module.GetClassObject(kClass, IID_IClassFactory,
                                          reinterpret_cast<void**>(&factory)),
                  S_OK);
        return factory;
    }

    qvxObjectMapEntry m_map[1] = {};
    qvxModule m_module;
};

TEST_F(qvxModuleTest, ClassObjectOfTheMapIsMadeOnceAndCached) {
    IClassFactory* first = Factory();
    ASSERT_NE(first, nullptr);
    // The entry holds the factory handed out, so later requests reuse it.
    EXPECT_EQ(m_map[0].pCachedFactory, first);
    IUnknown* second = nullptr;
    ASSERT_EQ(m_module.GetClassObject(kClass, IID_IUnknown, reinterpret_cast<void**>(&second)), S_OK);
    EXPECT_EQ(static_cast<IUnknown*>(first), second);
    second->Release();
    first->Release();
}

TEST_F(qvxModuleTest, ClassObjectRefusals) {
    EXPECT_EQ(m_module.GetClassObject(kClass, IID_IClassFactory, nullptr), E_POINTER);
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(m_module.GetClassObject(kOtherClass, IID_IClassFactory, &out), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(out, nullptr);
    out = reinterpret_cast<void*>(1);
    // The factory is made and cached for kClass, but the query for IDispatch fails; Term still
    // releases it.
    EXPECT_EQ(m_module.GetClassObject(kClass, IID_IDispatch, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
}

TEST_F(qvxModuleTest, FactoryCreatesPlainAndAggregatedObjects) {
    IClassFactory* factory = Factory();
    ASSERT_NE(factory, nullptr);
    IUnknown* plain = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&plain)), S_OK);
    EXPECT_EQ(static_cast<Thing*>(plain)->Outer(), nullptr);

    // The outer object gets the inner IUnknown; any other interface is refused before the class
    // is asked.
    IUnknown* inner = nullptr;
    ASSERT_EQ(factory->CreateInstance(plain, IID_IUnknown, reinterpret_cast<void**>(&inner)), S_OK);
    EXPECT_EQ(static_cast<Thing*>(inner)->Outer(), plain);
    void* refused = reinterpret_cast<void*>(1);
    EXPECT_EQ(factory->CreateInstance(plain, IID_IDispatch, &refused), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(refused, nullptr);
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, nullptr), E_POINTER);
    // Only two calls reached CreateThing: the refused aggregation and the null out pointer are
    // answered by the factory itself.
    EXPECT_EQ(g_outers, (std::vector<IUnknown*>{nullptr, plain}));
    inner->Release();
    plain->Release();
    factory->Release();
}

TEST_F(qvxModuleTest, UnloadOnlyWithoutObjectsFactoryReferencesAndLocks) {
    EXPECT_EQ(m_module.CanUnloadNow(), S_OK);
    IClassFactory* factory = Factory();
    EXPECT_EQ(m_module.CanUnloadNow(), S_FALSE);  // a client holds the factory

    IUnknown* object = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&object)), S_OK);
    EXPECT_EQ(factory->LockServer(1), S_OK);
    factory->Release();
    EXPECT_EQ(m_module.CanUnloadNow(), S_FALSE);  // the object and the lock
    object->Release();
    EXPECT_EQ(m_module.CanUnloadNow(), S_FALSE);  // the lock
    // Factory() adds a reference to the cached factory, which the next line gives back through the
    // entry's pointer.
    EXPECT_EQ(Factory()->LockServer(0), S_OK);
    m_map[0].pCachedFactory->Release();  // the reference Factory() handed out
    EXPECT_EQ(m_module.CanUnloadNow(), S_OK);
    // The cached factory alone keeps nothing loaded.
    EXPECT_NE(m_map[0].pCachedFactory, nullptr);
}

TEST_F(qvxModuleTest, UnregisterServerStopsAtTheFirstFailure) {
    g_updateResult = static_cast<HRESULT>(0x80070005);
    // The class update fails first, so neither the type library nor the secret key is reached;
    // unregistering stops at the same class update.
    EXPECT_EQ(m_module.RegisterServer(), static_cast<HRESULT>(0x80070005));
    EXPECT_EQ(m_module.UnregisterServer(), static_cast<HRESULT>(0x80070005));
    // One update per call: each call stops right after the failing class.
    EXPECT_EQ(g_updates, (std::vector<bool>{true, false}));
}

#ifndef _WIN32
// Outside Windows there is no type library: registering is the registry update of each class.
TEST_F(qvxModuleTest, RegisterServerRunsEachClassUpdate) {
    EXPECT_EQ(m_module.RegisterServer(), S_OK);
    EXPECT_EQ(m_module.UnregisterServer(), S_OK);
    EXPECT_EQ(g_updates, (std::vector<bool>{true, false}));
}

// Registering gives a fresh installation its secret key, keeps a key that is there, and
// unregistering leaves it (stored secrets depend on it).
TEST_F(qvxModuleTest, RegisterServerCreatesTheSecretKeyOnceAndKeepsIt) {
    qvRegistry reg;
    // Removes any key value left by an earlier run, so the first RegisterServer must create it.
    if (reg.CreateKey(qvRegRoot::LocalMachine, kSecretKeyRegistryRoot)) reg.DeleteValue(kSecretKeyValueName);
    ASSERT_FALSE(qvReadSecretKeyFromRegistry().has_value());
    ASSERT_EQ(m_module.RegisterServer(), S_OK);
    const std::optional<qvString> created = qvReadSecretKeyFromRegistry();
    ASSERT_TRUE(created.has_value());
    qvSecretKey key;
    // The stored text must be hex that the key type accepts.
    EXPECT_TRUE(key.SetHex(*created));

    ASSERT_EQ(m_module.RegisterServer(), S_OK);
    EXPECT_EQ(qvReadSecretKeyFromRegistry(), created);  // never overwritten
    ASSERT_EQ(m_module.UnregisterServer(), S_OK);
    EXPECT_EQ(qvReadSecretKeyFromRegistry(), created);  // left for the stored secrets

    // Another installation's key differs: it comes from the random source.
    bool made = false;
    const qvString other = u"SoftWare\\qvxComTest\\OtherInstallation";
    // The overload with root and path makes a key at another place; 0 means success, and `made`
    // tells whether a key was written.
    ASSERT_EQ(qvCreateSecretKeyIfMissing(qvRegRoot::CurrentUser, other, made), 0u);
    EXPECT_TRUE(made);
    const std::optional<qvString> second = qvReadSecretKeyFromRegistry(qvRegRoot::CurrentUser, other);
    ASSERT_TRUE(second.has_value());
    EXPECT_NE(second, created);
    ASSERT_EQ(qvCreateSecretKeyIfMissing(qvRegRoot::CurrentUser, other, made), 0u);
    EXPECT_FALSE(made);
    ASSERT_TRUE(reg.CreateKey(qvRegRoot::CurrentUser, u"SoftWare\\qvxComTest"));
    reg.DeleteKey(u"OtherInstallation");
}

// The built-in registration script writes the class into the classes of the (temporary) store
// with this module's path, and takes it away again.
TEST(qvxModuleRegistry, ScriptRegistersAndUnregistersTheClass) {
    qvxModule module;
    // The script comes from the module's REGISTRY resource or from the built-in copy with number
    // 103.
    ASSERT_EQ(module.UpdateRegistryFromResource(103, true), S_OK);
    qvRegistry reg;
    qvString path;
    // The ProgID key's CLSID default value gives the class identifier, which builds the class
    // key's path.
    ASSERT_TRUE(reg.OpenKey(qvRegRoot::LocalMachine, u"Software\\Classes\\QvxCom.QVXKavro\\CLSID"));
    ASSERT_TRUE(reg.GetString(u"", path));
    const qvString classKey = u"Software\\Classes\\CLSID\\" + path + u"\\InprocServer32";
    ASSERT_TRUE(reg.OpenKey(qvRegRoot::LocalMachine, classKey));
    ASSERT_TRUE(reg.GetString(u"", path));
    // Equal to OwnModulePath(), so the path went through the script's replacement unchanged.
    EXPECT_EQ(path, platform::OwnModulePath());
    ASSERT_TRUE(reg.GetString(u"ThreadingModel", path));
    EXPECT_EQ(path, u"both");

    ASSERT_EQ(module.UpdateRegistryFromResource(103, false), S_OK);
    // After unregistering, the class key and both ProgID keys are gone while the shared CLSID key
    // stays.
    EXPECT_FALSE(reg.OpenKey(qvRegRoot::LocalMachine, classKey));
    EXPECT_FALSE(reg.OpenKey(qvRegRoot::LocalMachine, u"Software\\Classes\\QvxCom.QVXKavro"));
    EXPECT_FALSE(reg.OpenKey(qvRegRoot::LocalMachine, u"Software\\Classes\\QvxCom.QVXKavro.1"));
    EXPECT_TRUE(reg.OpenKey(qvRegRoot::LocalMachine, u"Software\\Classes\\CLSID"));

    // A number with no script yields the resource-not-found HRESULT.
    EXPECT_EQ(module.UpdateRegistryFromResource(104, true), static_cast<HRESULT>(0x80070716));
}
#endif

}  // namespace
}  // namespace qvx
