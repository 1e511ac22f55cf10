/*
 * Holds the 32-byte cipher key, parses it from hexadecimal text, and finds it in either the
 * environment or the registry. qvLoadSecretKey tries QVX_SECRET_KEY first and the registry value
 * second, and fills the key through SetHex; qvCreateSecretKeyIfMissing writes a random key only
 * when reading the registry value finds nothing. Key bytes and every copy of their hexadecimal
 * text are wiped with platform::SecureZero as soon as they are no longer needed.
 */
#include "foundation/qvSecretKey.h"

#include <cstdlib>

namespace qvx {
namespace {

// Maps '0'-'9', 'a'-'f' and 'A'-'F' to 0 to 15, for example 'C' to 12, and any other character to
// -1.
int HexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

}  // namespace

qvSecretKey::~qvSecretKey() { Clear(); }

void qvSecretKey::Clear() {
    platform::SecureZero(m_key.data(), m_key.size());
    m_bSet = false;
}

bool qvSecretKey::SetHex(qvStringView hex) {
    // Clearing first means a failed call never leaves an earlier key in place.
    Clear();
    if (hex.size() != 2 * m_key.size()) return false;
    for (std::size_t i = 0; i < m_key.size(); ++i) {
        const int high = HexDigit(hex[2 * i]);
        const int low = HexDigit(hex[2 * i + 1]);
        if (high < 0 || low < 0) {
            // Earlier pairs have already written bytes, so the partial key is wiped before
            // returning.
            Clear();
            return false;
        }
        // For the pair "3f", high is 3 and low is 15, which gives the byte 0x3F.
        m_key[i] = static_cast<std::uint8_t>((high << 4) | low);
    }
    m_bSet = true;
    return true;
}

std::uint32_t qvLoadSecretKey(qvSecretKey& key, qvString* problem) {
    // Every failure clears the key and reports a fixed text, so no part of the key text reaches
    // `problem`.
    auto fail = [&](std::uint32_t code, const char16_t* text) {
        key.Clear();
        if (problem) *problem = text;
        return code;
    };
    // Copies of the key text are wiped as soon as the key is read from them.
    auto take = [&key](qvString& hex) {
        const bool ok = key.SetHex(hex);
        platform::SecureZero(hex.data(), hex.size() * sizeof(char16_t));
        return ok;
    };
    // The variable must be set and not empty; an empty variable falls through to the registry.
    if (const char* variable = std::getenv(kSecretKeyVariable); variable && *variable) {
        qvString hex = WidenAscii(variable);
        // A malformed variable returns at once and the registry is not consulted.
        if (!take(hex))
            return fail(
                QVERR_SECRET_KEY_MALFORMED,
                u"The secret key is malformed: QVX_SECRET_KEY must hold 64 hexadecimal digits");
        return 0;
    }
    std::optional<qvString> stored = qvReadSecretKeyFromRegistry();
    if (!stored || stored->empty())
        return fail(
            QVERR_SECRET_KEY_MISSING,
            u"The secret key is missing: register qvxCom.dll (registration creates one), or set the registry "
            u"value SecretKey under HKEY_LOCAL_MACHINE\\SoftWare\\Quorvane\\Kavro FTP Server, or QVX_SECRET_KEY, "
            u"to 64 hexadecimal digits");
    if (!take(*stored))
        return fail(QVERR_SECRET_KEY_MALFORMED,
                    u"The secret key is malformed: the registry value SecretKey must hold 64 "
                    u"hexadecimal digits");
    return 0;
}

std::uint32_t qvCreateSecretKeyIfMissing(bool& created) {
    return qvCreateSecretKeyIfMissing(qvRegRoot::LocalMachine, kSecretKeyRegistryRoot, created);
}

std::uint32_t qvCreateSecretKeyIfMissing(qvRegRoot root, qvStringView path, bool& created) {
    created = false;
    // A key that is present, whatever it holds, is wiped from memory and left untouched in the
    // registry; `created` stays false.
    if (std::optional<qvString> stored = qvReadSecretKeyFromRegistry(root, path); stored && !stored->empty()) {
        platform::SecureZero(stored->data(), stored->size() * sizeof(char16_t));
        return 0;
    }
    std::array<std::uint8_t, platform::kSecretKeySize> bytes{};
    // A failure of the random source is returned as its own code before anything is written.
    if (const std::uint32_t code = platform::SecretRandom(bytes); code != platform::kSecretOk) return code;
    static constexpr char16_t kDigits[] = u"0123456789abcdef";
    qvString hex;
    hex.reserve(2 * bytes.size());
    for (std::uint8_t b : bytes) {
        // Each byte becomes two lower-case digits, for example 0xA7 becomes "a7".
        hex.push_back(kDigits[b >> 4]);
        hex.push_back(kDigits[b & 0xF]);
    }
    platform::SecureZero(bytes.data(), bytes.size());
    qvRegistry registry;
    // SetString runs only when CreateKey has succeeded; the hex text is wiped afterwards whether
    // or not the store worked.
    const bool stored = registry.CreateKey(root, path) && registry.SetString(kSecretKeyValueName, hex);
    platform::SecureZero(hex.data(), hex.size() * sizeof(char16_t));
    if (!stored) return registry.QVGetLastError() != 0 ? registry.QVGetLastError() : platform::kSecretInternalError;
    created = true;
    return 0;
}

std::optional<qvString> qvReadSecretKeyFromRegistry() {
    return qvReadSecretKeyFromRegistry(qvRegRoot::LocalMachine, kSecretKeyRegistryRoot);
}

std::optional<qvString> qvReadSecretKeyFromRegistry(qvRegRoot root, qvStringView path) {
    qvRegistry registry;
    qvString text;
    // The key is opened for reading only, and any failure, whether the key or the value is missing
    // or the type is wrong, yields nullopt.
    if (!registry.OpenKey(root, path) || !registry.GetString(kSecretKeyValueName, text))
        return std::nullopt;
    return text;
}

}  // namespace qvx
