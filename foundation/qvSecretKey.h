#pragma once
// The key of the secret cipher that seals the values the settings keep encrypted, and where it
// comes from. The key is never part of the program: the environment variable QVX_SECRET_KEY
// (64 hexadecimal digits) comes first; otherwise the registry value "SecretKey" (REG_SZ, the same
// 64 hexadecimal digits) under the product's registry root of HKEY_LOCAL_MACHINE.
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "foundation/qvRegistry.h"
#include "foundation/qvText.h"
#include "platform/SecretCipher.h"

namespace qvx {

// 32 key bytes that are wiped when the object goes.
class qvSecretKey {
public:
    qvSecretKey() = default;
    qvSecretKey(const qvSecretKey& other) = default;
    qvSecretKey& operator=(const qvSecretKey& other) = default;
    ~qvSecretKey();

    // Takes exactly 64 hexadecimal digits (either case) and nothing else. Returns false and
    // leaves the key unset otherwise.
    bool SetHex(qvStringView hex);
    void Clear();

    bool IsSet() const { return m_bSet; }
    platform::SecretKeyBytes Bytes() const { return m_key; }

private:
    std::array<std::uint8_t, platform::kSecretKeySize> m_key{};
    bool m_bSet = false;
};

// Result codes of qvLoadSecretKey (used as the sub-error of a failed encryption or decryption).
inline constexpr std::uint32_t QVERR_SECRET_KEY_MISSING = 0x8009000Du;    // NTE_NO_KEY
inline constexpr std::uint32_t QVERR_SECRET_KEY_MALFORMED = 0x80090003u;  // NTE_BAD_KEY

// The environment variable that overrides the registry value.
inline constexpr char kSecretKeyVariable[] = "QVX_SECRET_KEY";
// The registry value under the product's registry root of HKEY_LOCAL_MACHINE.
inline constexpr char16_t kSecretKeyValueName[] = u"SecretKey";
inline constexpr char16_t kSecretKeyRegistryRoot[] = u"SoftWare\\Quorvane\\Kavro FTP Server";

// Loads the installation's key: QVX_SECRET_KEY when it is set and not empty (a malformed value is
// an error, the registry is then not asked), else the registry value. Returns 0 with `key` set,
// or QVERR_SECRET_KEY_MISSING or QVERR_SECRET_KEY_MALFORMED with `problem` (when given) saying
// which; the texts never hold any part of a key.
std::uint32_t qvLoadSecretKey(qvSecretKey& key, qvString* problem = nullptr);

// Makes sure the installation has a key in the registry: when the value "SecretKey" is absent or
// empty, 32 bytes from the system's random source are stored there as 64 hexadecimal digits
// (the product's key is created when missing; the value gets its protection, as every setting
// there does). A key that is there is never overwritten, whatever it holds. Returns 0 with
// `created` telling whether this call stored one, or the registry's or the random source's error.
std::uint32_t qvCreateSecretKeyIfMissing(bool& created);
// The same below another key (tests).
std::uint32_t qvCreateSecretKeyIfMissing(qvRegRoot root, qvStringView path, bool& created);

// The hexadecimal text of the registry value "SecretKey" (REG_SZ) under
// HKEY_LOCAL_MACHINE\SoftWare\Quorvane\Kavro FTP Server, or nothing when the key or the value is
// absent or the value is not REG_SZ.
std::optional<qvString> qvReadSecretKeyFromRegistry();
// The same below another key.
std::optional<qvString> qvReadSecretKeyFromRegistry(qvRegRoot root, qvStringView path);

}  // namespace qvx
