/*
 * Runs the module object behind the DLL entry points: Init binds an object map whose entries each
 * give a class, its registry update and its creator, and GetClassObject makes one factory per
 * entry on first request and caches it under m_mapLock until Term releases them. Registration
 * walks the same map; this component's update calls back into UpdateRegistryFromResource, which
 * loads a REGISTRY script, fills in the module's path and hands it to qvxRegistrar.
 */
#include "automation/qvxModule.h"

#include <string>
#include <string_view>
#include <vector>

#include "automation/qvxModuleLock.h"
#include "automation/qvxRegistrar.h"
#include "foundation/qvSecretKey.h"
#include "platform/ComServer.h"
#include "platform/Module.h"
#include "platform/Utf8.h"

namespace qvx {
namespace {

// The registration scripts as built into the library, for systems whose modules carry no
// resources: kBuiltInScripts {resource number, text}.
#include "qvxRegistryScripts.inc"

// 0 gives S_OK; any other status keeps its low 16 bits inside a failure HRESULT, e.g. 5 becomes
// 0x80070005.
HRESULT FromStatus(std::uint32_t status) {
    if (status == 0) return S_OK;
    return static_cast<HRESULT>((status & 0xFFFFu) | 0x80070000u);  // HRESULT_FROM_WIN32
}

constexpr HRESULT kResourceNotFound = static_cast<HRESULT>(0x80070716);  // ERROR_RESOURCE_NAME_NOT_FOUND

// The script text of REGISTRY resource `id`: the module's own resource, else the built-in copy.
bool LoadScript(std::uint32_t id, qvString& script) {
    std::vector<std::uint8_t> bytes;
    if (platform::OwnResource(u"REGISTRY", id, bytes)) {
        std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        // A three-byte leading marker is dropped so it does not become the script's first
        // character.
        if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
        script = platform::Utf8ToUtf16(text);
        return true;
    }
    // The first built-in entry with the same number wins; false when neither source has the
    // script.
    for (const auto& builtIn : kBuiltInScripts)
        if (builtIn.id == id) {
            script = builtIn.text;
            return true;
        }
    return false;
}

}  // namespace

void qvxModule::Init(std::span<qvxObjectMapEntry> objectMap, const GUID& libid,
                     std::uint16_t major, std::uint16_t minor) {
    std::lock_guard<std::mutex> hold(m_mapLock);
    m_objectMap = objectMap;
    m_pLibid = &libid;
    m_wMajor = major;
    m_wMinor = minor;
}

void qvxModule::Term() {
    std::lock_guard<std::mutex> hold(m_mapLock);
    for (qvxObjectMapEntry& entry : m_objectMap)
        if (entry.pCachedFactory != nullptr) {
            entry.pCachedFactory->Release();
            entry.pCachedFactory = nullptr;
        }
    m_objectMap = {};
}

HRESULT qvxModule::GetClassObject(REFCLSID clsid, REFIID iid, void** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    // Held while the factory is made, so concurrent first requests for one class cache only one
    // factory.
    std::lock_guard<std::mutex> hold(m_mapLock);
    for (qvxObjectMapEntry& entry : m_objectMap) {
        if (!IsEqualCLSID(*entry.pclsid, clsid)) continue;
        if (entry.pCachedFactory == nullptr) {
            entry.pCachedFactory = qvxClassFactory::Create(entry.pfnCreateInstance);
            if (entry.pCachedFactory == nullptr) return E_OUTOFMEMORY;
        }
        // The cache keeps the reference Create returned and the caller gets its own; the factory
        // stays cached even when this query fails.
        return entry.pCachedFactory->QueryInterface(iid, out);
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT qvxModule::CanUnloadNow() const {
    return qvxModuleLock::Count() == 0 ? S_OK : S_FALSE;
}

HRESULT qvxModule::RegisterServer() {
    for (const qvxObjectMapEntry& entry : m_objectMap)
        if (HRESULT hr = entry.pfnUpdateRegistry(true); FAILED(hr)) return hr;
    // Reached only after every class update succeeded.
    if (HRESULT hr = platform::RegisterOwnTypeLib(); FAILED(hr)) return hr;
    // A fresh installation gets the key its sealed settings need (an existing one stays).
    bool created = false;
    if (const std::uint32_t code = qvCreateSecretKeyIfMissing(created); code != 0)
        return static_cast<HRESULT>(0x80070000u | (code & 0xFFFFu));
    return S_OK;
}

HRESULT qvxModule::UnregisterServer() {
    for (const qvxObjectMapEntry& entry : m_objectMap)
        if (HRESULT hr = entry.pfnUpdateRegistry(false); FAILED(hr)) return hr;
    // Without a library identifier from Init, only the class updates run.
    if (m_pLibid == nullptr) return S_OK;
    return platform::UnregisterTypeLibrary(*m_pLibid, m_wMajor, m_wMinor);
}

HRESULT qvxModule::UpdateRegistryFromResource(std::uint32_t id, bool bRegister) {
    qvString script;
    if (!LoadScript(id, script)) return kResourceNotFound;
    const qvString path = platform::OwnModulePath();
    if (path.empty()) return E_FAIL;
    // Quoting doubles any single quote in the path, so reading the script's quoted text gives the
    // path back unchanged.
    const qvxRegReplacements replacements = {{u"Module", qvxRegScript::Quote(path)},
                                             {u"Module_Raw", path}};
    const qvxRegistrar registrar;
    return FromStatus(bRegister ? registrar.Register(script, replacements)
                                : registrar.Unregister(script, replacements));
}

qvxModule& TheModule() {
    static qvxModule module;
    return module;
}

}  // namespace qvx
