/*
 * Works on the module this code is linked into: it copies raw resources out of that module,
 * registers the type library stored in it, and removes a type library's registration. The module
 * is found from the address of a function inside it, so inside a DLL it is the library itself, not
 * the host executable.
 */
#include "platform/ComServer.h"

#include <windows.h>
#include <oleauto.h>

#include <string>

#include "platform/Module.h"
#include "platform/win32/Wide.h"

namespace qvx::platform {
namespace {

HMODULE OwnModule() {
    HMODULE module = nullptr;
    // UNCHANGED_REFCOUNT leaves the module's load count alone, so the handle needs no FreeLibrary.
    if (!GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            reinterpret_cast<LPCWSTR>(&OwnModule), &module))
        return nullptr;
    return module;
}

}  // namespace

bool OwnResource(std::u16string_view type, std::uint32_t id, std::vector<std::uint8_t>& bytes) {
    HMODULE module = OwnModule();
    if (module == nullptr) return false;
    const std::u16string typeName(type);
    HRSRC info = FindResourceW(module, MAKEINTRESOURCEW(id), win32::Wide(typeName));
    if (info == nullptr) return false;
    HGLOBAL loaded = LoadResource(module, info);
    const DWORD size = SizeofResource(module, info);
    const void* data = loaded == nullptr ? nullptr : LockResource(loaded);
    if (data == nullptr) return false;
    const auto* first = static_cast<const std::uint8_t*>(data);
    bytes.assign(first, first + size);
    return true;
}

HRESULT RegisterOwnTypeLib() {
    std::u16string path = OwnModulePath();
    std::u16string folder = OwnModuleDirectory();
    if (path.empty()) return HRESULT_FROM_WIN32(GetLastError());
    ITypeLib* library = nullptr;
    // REGKIND_NONE only loads the library; RegisterTypeLib then registers it with the module's
    // folder as the help directory.
    HRESULT hr = LoadTypeLibEx(win32::Wide(path), REGKIND_NONE, &library);
    if (FAILED(hr)) return hr;
    hr = RegisterTypeLib(library, win32::Wide(path), win32::Wide(folder));
    library->Release();
    return hr;
}

HRESULT UnregisterTypeLibrary(REFGUID libid, std::uint16_t major, std::uint16_t minor) {
    return UnRegisterTypeLib(libid, major, minor, 0, SYS_WIN64);
}

}  // namespace qvx::platform
