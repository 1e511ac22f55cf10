#pragma once
// One registry key at a time: open or create it below a predefined root, read and write its
// values, enumerate and delete. Every operation returns true on success and keeps the Windows
// status of its last registry call (0 = success), readable with GetLastStatus(); the object's
// error code is not changed by registry operations. Every operation but OpenKey, CreateKey and
// CloseKey needs an open key and returns false when there is none. Each operation holds the
// object's lock.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/qvErrorHandler.h"
#include "platform/Registry.h"

namespace qvx {

// The predefined roots: qvRegRoot::LocalMachine (HKEY_LOCAL_MACHINE) and qvRegRoot::CurrentUser
// (HKEY_CURRENT_USER).
using qvRegRoot = platform::RegRoot;

class qvRegistry : public qvErrorHandler {
public:
    // Longest key path OpenKey accepts, in characters.
    static constexpr std::size_t kMaxPathChars = 259;
    // GetNumber reads at most this many bytes.
    static constexpr std::uint32_t kNumberBytes = 63;

    qvRegistry() = default;
    ~qvRegistry() override;

    // Closes any open key, then opens root\path for reading. A path longer than 259 characters
    // fails with ERROR_INVALID_PARAMETER before the registry is asked.
    virtual bool OpenKey(qvRegRoot root, qvStringView path);
    // Closes any open key, then creates or opens root\path (non-volatile) for reading and writing.
    virtual bool CreateKey(qvRegRoot root, qvStringView path);
    // As CreateKey; keys it creates get the security descriptor given as SDDL text (Windows only:
    // the stand-in store elsewhere has no access control).
    virtual bool CreateKeySecured(qvRegRoot root, qvStringView path, qvStringView sddl);
    // Closes the key if one is open; always true.
    virtual bool CloseKey();
    bool IsOpen() const { return m_hKey.IsOpen(); }

    // REG_SZ with the text and its terminator.
    virtual bool SetString(qvStringView name, qvStringView text);
    // The value as decimal text ("%lu") in a REG_SZ value.
    virtual bool SetNumber(qvStringView name, std::uint32_t value);
    // REG_BINARY with `size` bytes.
    virtual bool SetBinary(qvStringView name, const void* data, std::size_t size);
    // Any type with its bytes (used to move a value under another name).
    virtual bool SetValue(qvStringView name, std::uint32_t type, const void* data,
                          std::size_t size);

    // Reads at most 63 bytes: a REG_SZ value is read as decimal text, a REG_DWORD value is taken
    // unchanged; a value of another type leaves `value` unchanged and the query's success is
    // returned.
    virtual bool GetNumber(qvStringView name, std::uint32_t& value);
    // The whole text of a REG_SZ (or REG_EXPAND_SZ) value, up to its first terminator. Another
    // type fails with ERROR_UNSUPPORTED_TYPE.
    virtual bool GetString(qvStringView name, qvString& text);
    // The raw bytes into `buffer`: `size` is its size on entry and the count read on return. A
    // larger value fails with ERROR_MORE_DATA (`size` then tells the size needed) and writes
    // nothing. `type` may be null.
    virtual bool GetBinary(qvStringView name, void* buffer, std::uint32_t& size,
                           std::uint32_t* type = nullptr);
    // The type and all bytes of a value.
    virtual bool GetValue(qvStringView name, std::uint32_t& type, std::vector<std::uint8_t>& data);

    virtual bool DeleteValue(qvStringView name);
    // Subkey names in the registry's order, and value names.
    virtual bool EnumKeys(std::vector<qvString>& names);
    virtual bool EnumValues(std::vector<qvString>& names);
    // Deletes the subkey `subkey` of the open key with everything below it.
    virtual bool DeleteKey(qvStringView subkey);

    // The values of the open key and of every key below it as text (backup form):
    //   <RegBackupKey>\n
    //   <REG_ENTRY>\n
    //   \t<REG_TAG>tag</REG_TAG>\n
    //   \t<REG_TAG_UTF8>tag as UTF-8, one character per byte</REG_TAG_UTF8>\n
    //   \t<REG_TAG_URL>tag in the value encoding</REG_TAG_URL>\n
    //   \t<REG_TYPE>type number</REG_TYPE>\n
    //   \t<REG_VALUE>value</REG_VALUE>\n
    //   ... one entry per value ...
    //   </RegBackupKey>\n
    // The tag is the value name, preceded by "subkey\" paths for values below the open key; the
    // open key's values come first, then each subkey's; values and subkeys are taken in the
    // order of their names without regard to ASCII case, so the text is the same everywhere. A
    // string value is its text, a REG_DWORD its decimal number, any other type its bytes as
    // lower-case hex pairs.
    virtual bool GetKeyTree(qvString& out);

    // The Windows status of the last registry call (0 = success).
    std::uint32_t GetLastStatus() const { return m_lStatus; }

protected:
    bool Record(platform::RegStatus status) {
        m_lStatus = status;
        return status == platform::kRegSuccess;
    }
    bool NeedOpenKey();
    bool ReadRaw(const platform::RegKey& key, qvStringView name, std::uint32_t& type,
                 std::vector<std::uint8_t>& data);
    bool AppendTree(const platform::RegKey& key, const qvString& prefix, qvString& out);

    platform::RegKey m_hKey;
    std::uint32_t m_lStatus = 0;
};

}  // namespace qvx
