#pragma once
// The Windows registry, as far as the system uses it: keys below the two predefined roots, typed
// values, enumeration and tree deletion. Every call returns a Windows status code (0 = success).
//
// Windows: advapi32. Elsewhere: a stand-in store of keys and typed values in one SQLite file,
// named by the environment variable QVX_REGISTRY, else $XDG_DATA_HOME/qvxcom/registry.db, else
// ~/.local/share/qvxcom/registry.db. Key and value names compare without regard to case and keep
// the case they were created with, as on Windows.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qvx::platform {

using RegStatus = std::uint32_t;

// Windows status codes the registry calls return.
inline constexpr RegStatus kRegSuccess = 0;
inline constexpr RegStatus kRegFileNotFound = 2;        // ERROR_FILE_NOT_FOUND
inline constexpr RegStatus kRegAccessDenied = 5;        // ERROR_ACCESS_DENIED
inline constexpr RegStatus kRegInvalidHandle = 6;       // ERROR_INVALID_HANDLE
inline constexpr RegStatus kRegOutOfMemory = 14;        // ERROR_OUTOFMEMORY
inline constexpr RegStatus kRegInvalidParameter = 87;   // ERROR_INVALID_PARAMETER
inline constexpr RegStatus kRegDiskFull = 112;          // ERROR_DISK_FULL
inline constexpr RegStatus kRegBadPathname = 161;       // ERROR_BAD_PATHNAME
inline constexpr RegStatus kRegBusy = 170;              // ERROR_BUSY
inline constexpr RegStatus kRegMoreData = 234;          // ERROR_MORE_DATA
inline constexpr RegStatus kRegNoMoreItems = 259;       // ERROR_NO_MORE_ITEMS
inline constexpr RegStatus kRegCorrupt = 1015;          // ERROR_REGISTRY_CORRUPT
inline constexpr RegStatus kRegIoFailed = 1016;         // ERROR_REGISTRY_IO_FAILED
inline constexpr RegStatus kRegKeyDeleted = 1018;       // ERROR_KEY_DELETED
inline constexpr RegStatus kRegUnsupportedType = 1630;  // ERROR_UNSUPPORTED_TYPE

// Value types.
inline constexpr std::uint32_t kRegNone = 0;
inline constexpr std::uint32_t kRegSz = 1;
inline constexpr std::uint32_t kRegExpandSz = 2;
inline constexpr std::uint32_t kRegBinary = 3;
inline constexpr std::uint32_t kRegDword = 4;

// Access rights, with the Windows values.
inline constexpr std::uint32_t kKeyQueryValue = 0x0001;
inline constexpr std::uint32_t kKeySetValue = 0x0002;
inline constexpr std::uint32_t kKeyCreateSubKey = 0x0004;
inline constexpr std::uint32_t kKeyEnumerateSubKeys = 0x0008;
inline constexpr std::uint32_t kKeyNotify = 0x0010;
inline constexpr std::uint32_t kKeyDelete = 0x00010000;  // DELETE
inline constexpr std::uint32_t kKeyRead = 0x00020019;    // KEY_READ
inline constexpr std::uint32_t kKeyWrite = 0x00020006;   // KEY_WRITE
inline constexpr std::uint32_t kKeyAllAccess = 0x000F003F;

// Windows limits on names.
inline constexpr std::size_t kRegMaxKeyNameChars = 255;
inline constexpr std::size_t kRegMaxValueNameChars = 16383;

enum class RegRoot : std::uint8_t { LocalMachine, CurrentUser };

// An open key, or one of the predefined roots. Move-only; an opened key is closed on
// destruction (a root never is).
class RegKey {
public:
    RegKey() = default;
    static RegKey Root(RegRoot root);
    ~RegKey();
    RegKey(RegKey&& other) noexcept;
    RegKey& operator=(RegKey&& other) noexcept;
    RegKey(const RegKey&) = delete;
    RegKey& operator=(const RegKey&) = delete;

    bool IsOpen() const { return m_handle != 0; }
    void Close();

    // The implementation's handle: an HKEY on Windows, a key id of the store elsewhere.
    std::uintptr_t Handle() const { return m_handle; }
    std::uint32_t Access() const { return m_access; }
    static RegKey Adopt(std::uintptr_t handle, std::uint32_t access, bool owned);

private:
    std::uintptr_t m_handle = 0;
    std::uint32_t m_access = 0;
    bool m_owned = false;
};

// RegOpenKeyExW: opens `path` (components separated by "\"; empty: the key itself) below `parent`.
RegStatus RegistryOpen(const RegKey& parent, std::u16string_view path, std::uint32_t access,
                       RegKey& out);

// RegCreateKeyExW, non-volatile: creates the missing keys of `path` below `parent` and opens the
// last. `securityDescriptor`, when not empty, is the SDDL text of the new keys' security (the
// stand-in store has no access control and ignores it).
RegStatus RegistryCreate(const RegKey& parent, std::u16string_view path, std::uint32_t access,
                         RegKey& out, std::u16string_view securityDescriptor = {});

// RegSetValueExW: stores `size` bytes of `data` with `type` under `name` ("" is the default value).
RegStatus RegistrySetValue(const RegKey& key, std::u16string_view name, std::uint32_t type,
                           const void* data, std::size_t size);

// RegQueryValueExW. `type` may be null. With a null `data` only `*size` is set (the value's size
// in bytes). Otherwise `*size` is the buffer's size on entry; a larger value gives kRegMoreData,
// writes nothing to `data` and sets `*size` to the size needed; else the bytes are copied and
// `*size` is their count. String values are returned as stored, with no terminator added.
RegStatus RegistryQueryValue(const RegKey& key, std::u16string_view name, std::uint32_t* type,
                             void* data, std::uint32_t* size);

// RegDeleteValueW.
RegStatus RegistryDeleteValue(const RegKey& key, std::u16string_view name);

// RegEnumKeyExW / RegEnumValueW: the name of subkey or value number `index`; kRegNoMoreItems
// past the last. Subkeys come in the order of their upper-case names.
RegStatus RegistryEnumKey(const RegKey& key, std::uint32_t index, std::u16string& name);
RegStatus RegistryEnumValue(const RegKey& key, std::uint32_t index, std::u16string& name);

// RegDeleteTreeW: deletes `subkey` of `key` with all its subkeys and values; with an empty
// `subkey`, the subkeys and values of `key` itself (the key stays).
RegStatus RegistryDeleteTree(const RegKey& key, std::u16string_view subkey);

}  // namespace qvx::platform
