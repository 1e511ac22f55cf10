#pragma once
// The COM server module: its object map (one entry per creatable class), the class factories it
// hands out, whether it may unload, and the registration of its classes and type library. The
// four exported entry points of the DLL are thin calls into the one module object, TheModule().
#include <cstdint>
#include <mutex>
#include <span>

#include "automation/qvxClassFactory.h"
#include "platform/Com.h"

namespace qvx {

// One creatable class of the module.
struct qvxObjectMapEntry {
    const CLSID* pclsid;
    // Registers (true) or unregisters (false) the class's keys.
    HRESULT (*pfnUpdateRegistry)(bool bRegister);
    // Makes an object, plain or aggregated.
    qvxClassFactory::Creator pfnCreateInstance;
    // The class factory, made on first request and kept until the module ends.
    IClassFactory* pCachedFactory;
};

class qvxModule {
public:
    // Binds the object map and the type library's identifier and version. Called once, when the
    // module is loaded; Term() ends it again and gives up the cached factories.
    void Init(std::span<qvxObjectMapEntry> objectMap, const GUID& libid, std::uint16_t major,
              std::uint16_t minor);
    void Term();

    // DllGetClassObject: the factory of `clsid` queried for `iid`; E_POINTER without `out`,
    // CLASS_E_CLASSNOTAVAILABLE for a class not in the map.
    HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void** out);
    // DllCanUnloadNow: S_OK when no object and no server lock is left, else S_FALSE.
    HRESULT CanUnloadNow() const;
    // DllRegisterServer: every class's registry update, the type library, then the installation's
    // secret key when it has none (qvCreateSecretKeyIfMissing; one that is there is kept).
    // Stops at the first failure and returns it. Unregistering leaves the key: stored secrets
    // depend on it.
    HRESULT RegisterServer();
    // DllUnregisterServer: the reverse.
    HRESULT UnregisterServer();

    // Runs the registration script of resource `id` (type "REGISTRY") for this module, with the
    // replacement values "Module" (the module's path, ready for quoted script text) and
    // "Module_Raw" (the path as it is).
    HRESULT UpdateRegistryFromResource(std::uint32_t id, bool bRegister);

    // The lock that guards the object map (the factories made on first request).
    std::mutex& ObjectMapLock() { return m_mapLock; }

private:
    std::span<qvxObjectMapEntry> m_objectMap;
    const GUID* m_pLibid = nullptr;
    std::uint16_t m_wMajor = 0;
    std::uint16_t m_wMinor = 0;
    std::mutex m_mapLock;
};

// The module's one object, initialised with the component's object map when the library is
// loaded.
qvxModule& TheModule();

// The object map of the component: the class QVXKavro.
std::span<qvxObjectMapEntry> ComponentObjectMap();

}  // namespace qvx
