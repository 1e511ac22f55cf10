// The registry through advapi32.
#include "platform/Registry.h"

#include <windows.h>
#include <sddl.h>

#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qvx::platform {
namespace {

// RegKey keeps its handle as an integer; this turns it back into an HKEY for the API calls.
HKEY H(const RegKey& key) { return reinterpret_cast<HKEY>(key.Handle()); }

// A NUL-terminated copy for the wide Windows calls.
std::wstring W(std::u16string_view text) { return std::wstring(text.begin(), text.end()); }

// Deleter for the security descriptor that ConvertStringSecurityDescriptorToSecurityDescriptorW
// allocates, which must be released with LocalFree.
struct LocalFreer {
    void operator()(void* p) const { LocalFree(p); }
};

}  // namespace

// The predefined root handles are adopted as not owned, so Close never passes them to RegCloseKey.
RegKey RegKey::Root(RegRoot root) {
    const HKEY h = root == RegRoot::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    return Adopt(reinterpret_cast<std::uintptr_t>(h), kKeyAllAccess, false);
}

// Only an owned, open handle is closed. The key is reset to the closed state in every case, so a
// second Close does nothing.
void RegKey::Close() {
    if (m_handle != 0 && m_owned) RegCloseKey(reinterpret_cast<HKEY>(m_handle));
    m_handle = 0;
    m_access = 0;
    m_owned = false;
}

// out is replaced only on success, and then owns the new handle. Any Win32 error code is returned
// unchanged as a RegStatus.
RegStatus RegistryOpen(const RegKey& parent, std::u16string_view path, std::uint32_t access,
                       RegKey& out) {
    if (!parent.IsOpen()) return kRegInvalidHandle;
    HKEY opened = nullptr;
    const LSTATUS rc = RegOpenKeyExW(H(parent), W(path).c_str(), 0, access, &opened);
    if (rc != ERROR_SUCCESS) return static_cast<RegStatus>(rc);
    out = RegKey::Adopt(reinterpret_cast<std::uintptr_t>(opened), access, true);
    return kRegSuccess;
}

RegStatus RegistryCreate(const RegKey& parent, std::u16string_view path, std::uint32_t access,
                         RegKey& out, std::u16string_view securityDescriptor) {
    if (!parent.IsOpen()) return kRegInvalidHandle;
    SECURITY_ATTRIBUTES sa{};
    SECURITY_ATTRIBUTES* psa = nullptr;
    std::unique_ptr<void, LocalFreer> descriptor;
    // An empty descriptor string leaves psa null, so the key gets default security. Otherwise the
    // SDDL text is parsed, and descriptor keeps it alive until RegCreateKeyExW has used it. A
    // parse failure returns GetLastError.
    if (!securityDescriptor.empty()) {
        PSECURITY_DESCRIPTOR sd = nullptr;
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(W(securityDescriptor).c_str(),
                                                                  SDDL_REVISION_1, &sd, nullptr))
            return static_cast<RegStatus>(GetLastError());
        descriptor.reset(sd);
        sa.nLength = sizeof sa;
        sa.lpSecurityDescriptor = sd;
        sa.bInheritHandle = FALSE;
        psa = &sa;
    }
    HKEY created = nullptr;
    // No disposition is requested, so the caller cannot tell a newly created key from an existing
    // one that was opened.
    const LSTATUS rc = RegCreateKeyExW(H(parent), W(path).c_str(), 0, nullptr,
                                       REG_OPTION_NON_VOLATILE, access, psa, &created, nullptr);
    if (rc != ERROR_SUCCESS) return static_cast<RegStatus>(rc);
    out = RegKey::Adopt(reinterpret_cast<std::uintptr_t>(created), access, true);
    return kRegSuccess;
}

RegStatus RegistrySetValue(const RegKey& key, std::u16string_view name, std::uint32_t type,
                           const void* data, std::size_t size) {
    if (!key.IsOpen()) return kRegInvalidHandle;
    // The size must fit the DWORD the API takes, and a non-zero size needs data. A zero size with
    // null data writes an empty value.
    if (size > 0xFFFFFFFFu || (size && !data)) return kRegInvalidParameter;
    return static_cast<RegStatus>(RegSetValueExW(H(key), W(name).c_str(), 0, type,
                                                 static_cast<const BYTE*>(data),
                                                 static_cast<DWORD>(size)));
}

RegStatus RegistryQueryValue(const RegKey& key, std::u16string_view name, std::uint32_t* type,
                             void* data, std::uint32_t* size) {
    if (!key.IsOpen()) return kRegInvalidHandle;
    // data without size is rejected, while size without data asks only for the value's size. For
    // example, *size 8 for a 20-byte value returns ERROR_MORE_DATA and sets *size to 20, so the
    // caller can retry with a larger buffer.
    if (data && !size) return kRegInvalidParameter;
    DWORD t = 0;
    DWORD n = size ? static_cast<DWORD>(*size) : 0;
    const LSTATUS rc = RegQueryValueExW(H(key), W(name).c_str(), nullptr, &t,
                                        static_cast<BYTE*>(data), size ? &n : nullptr);
    // type and size are written back only on success or ERROR_MORE_DATA; on any other error the
    // caller's values are left as they were.
    if (rc == ERROR_SUCCESS || rc == ERROR_MORE_DATA) {
        if (type) *type = t;
        if (size) *size = n;
    }
    return static_cast<RegStatus>(rc);
}

RegStatus RegistryDeleteValue(const RegKey& key, std::u16string_view name) {
    if (!key.IsOpen()) return kRegInvalidHandle;
    return static_cast<RegStatus>(RegDeleteValueW(H(key), W(name).c_str()));
}

RegStatus RegistryEnumKey(const RegKey& key, std::uint32_t index, std::u16string& name) {
    if (!key.IsOpen()) return kRegInvalidHandle;
    // The buffer holds the longest key name plus its terminator. On input chars counts the buffer;
    // on return it holds the name's length without the terminator, which is what assign copies.
    wchar_t buffer[kRegMaxKeyNameChars + 1];
    DWORD chars = static_cast<DWORD>(std::size(buffer));
    const LSTATUS rc =
        RegEnumKeyExW(H(key), index, buffer, &chars, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_SUCCESS) name.assign(buffer, buffer + chars);
    return static_cast<RegStatus>(rc);
}

RegStatus RegistryEnumValue(const RegKey& key, std::uint32_t index, std::u16string& name) {
    if (!key.IsOpen()) return kRegInvalidHandle;
    // Counting works as in RegistryEnumKey, but the buffer is a vector. When the index passes the
    // last value the call returns ERROR_NO_MORE_ITEMS and name is left unchanged.
    std::vector<wchar_t> buffer(kRegMaxValueNameChars + 1);
    DWORD chars = static_cast<DWORD>(buffer.size());
    const LSTATUS rc =
        RegEnumValueW(H(key), index, buffer.data(), &chars, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_SUCCESS) name.assign(buffer.data(), buffer.data() + chars);
    return static_cast<RegStatus>(rc);
}

RegStatus RegistryDeleteTree(const RegKey& key, std::u16string_view subkey) {
    if (!key.IsOpen()) return kRegInvalidHandle;
    const std::wstring sub = W(subkey);
    // An empty subkey passes null, which makes RegDeleteTreeW delete the key's subkeys and values
    // but keep the key itself. sub is held in a local so its pointer stays valid through the call.
    return static_cast<RegStatus>(RegDeleteTreeW(H(key), subkey.empty() ? nullptr : sub.c_str()));
}

}  // namespace qvx::platform
