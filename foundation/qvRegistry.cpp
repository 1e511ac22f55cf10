/*
 * Implements qvRegistry, which keeps one open key in m_hKey and passes each platform status to
 * Record, whose result becomes the method's result. Every public operation takes the error-handler
 * lock and runs inside qvGuarded with a false-returning fallback. All except open, create and
 * close first check through NeedOpenKey that a key is open. Values are read with a size query
 * followed by a read that is retried when the value grows, and strings are stored as UTF-16
 * little-endian bytes. GetKeyTree walks the key recursively into a tagged text dump.
 */
#include "foundation/qvRegistry.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "foundation/qvDebugTrace.h"
#include "foundation/qvEncoder.h"
#include "platform/Utf8.h"

namespace qvx {
namespace {

using namespace platform;

// A value re-read after its size was queried may have grown meanwhile; try a few times.
constexpr int kReadAttempts = 8;

bool IsStringType(std::uint32_t type) { return type == kRegSz || type == kRegExpandSz; }

// UTF-16 text of stored string bytes, up to the first terminator (an odd last byte is ignored).
qvString TextOfBytes(const std::uint8_t* data, std::size_t size) {
    qvString text;
    text.reserve(size / 2);
    // Bytes are read as little-endian pairs, so {0x41, 0x00} gives 'A'; the bound i + 1 < size
    // drops an odd last byte.
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        const auto c = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
        if (c == u'\0') break;
        text.push_back(c);
    }
    return text;
}

std::vector<std::uint8_t> BytesOfText(qvStringView text) {
    std::vector<std::uint8_t> bytes;
    // Room for one extra character covers the two terminator bytes appended below, so "ab" becomes
    // six bytes.
    bytes.reserve((text.size() + 1) * 2);
    for (char16_t c : text) {
        bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    bytes.push_back(0);
    bytes.push_back(0);
    return bytes;
}

// Decimal text as the C library's unsigned conversion reads it: leading white space, an optional
// sign, digits up to the first other character; too large a number gives 4294967295, a negative
// one its two's complement; no digits give 0.
std::uint32_t ParseUnsigned(qvStringView text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
    std::uint64_t value = 0;
    bool overflow = false;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 + static_cast<std::uint64_t>(text[i] - u'0');
        // Saturating at 4294967295 stops the 64-bit accumulator from overflowing on long digit
        // runs; the overflow flag then takes precedence over the sign.
        if (value > 0xFFFFFFFFull) {
            overflow = true;
            value = 0xFFFFFFFFull;
        }
    }
    if (overflow) return 0xFFFFFFFFu;
    const auto result = static_cast<std::uint32_t>(value);
    // A negative value wraps by subtraction from zero: "-1" gives 4294967295, "-0" gives 0.
    return negative ? static_cast<std::uint32_t>(0u - result) : result;
}

qvString ValueText(std::uint32_t type, const std::vector<std::uint8_t>& data) {
    if (IsStringType(type)) return TextOfBytes(data.data(), data.size());
    // DWORD data shorter than four bytes falls through to the hex form.
    if (type == kRegDword && data.size() >= 4) {
        std::uint32_t v = 0;
        // Assembles the four bytes little-endian, from the highest index down: {0x10, 0, 0, 0}
        // gives 16.
        for (int i = 3; i >= 0; --i) v = (v << 8) | data[static_cast<std::size_t>(i)];
        return qvFormat(u"%lu", v);
    }
    qvString hex;
    hex.reserve(data.size() * 2);
    // Two lower-case hex digits per byte, e.g. {0x0A, 0xFF} gives "0aff".
    for (std::uint8_t b : data) hex += qvFormat(u"%02.2x", b);
    return hex;
}

// Each byte of the UTF-8 form as one character.
qvString Utf8Characters(qvStringView text) {
    const std::string utf8 = Utf16ToUtf8(text);
    qvString out;
    out.reserve(utf8.size());
    // The unsigned char cast keeps bytes above 0x7F from sign-extending into characters above
    // 0xFF.
    for (char c : utf8) out.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

qvRegistry::~qvRegistry() = default;

// On failure kRegInvalidHandle is stored, so the caller's false comes with a specific status.
bool qvRegistry::NeedOpenKey() {
    if (m_hKey.IsOpen()) return true;
    m_lStatus = kRegInvalidHandle;
    return false;
}

bool qvRegistry::OpenKey(qvRegRoot root, qvStringView path) {
    return qvGuarded(
        [&] {
            qvAutoLock lock(m_csErrorHandler);
            // The previous key is closed first, so a failed open leaves the object with no key
            // open.
            m_hKey.Close();
            // An overlong path is recorded as kRegInvalidParameter without reaching the platform
            // call.
            if (path.size() > kMaxPathChars) return Record(kRegInvalidParameter);
            RegKey key;
            if (!Record(RegistryOpen(RegKey::Root(root), path, kKeyRead, key))) return false;
            // The key replaces m_hKey only after the open succeeds.
            m_hKey = std::move(key);
            return true;
        },
        [] { return false; });
}

bool qvRegistry::CreateKey(qvRegRoot root, qvStringView path) {
    return CreateKeySecured(root, path, {});
}

bool qvRegistry::CreateKeySecured(qvRegRoot root, qvStringView path, qvStringView sddl) {
    return qvGuarded(
        [&] {
            qvAutoLock lock(m_csErrorHandler);
            m_hKey.Close();
            RegKey key;
            // Opens for reading and writing, unlike OpenKey's read-only access.
            if (!Record(RegistryCreate(RegKey::Root(root), path, kKeyRead | kKeyWrite, key, sddl)))
                return false;
            m_hKey = std::move(key);
            return true;
        },
        [] { return false; });
}

bool qvRegistry::CloseKey() {
    // Takes the lock so closing cannot race another operation using m_hKey; it is not guarded and
    // always reports true.
    qvAutoLock lock(m_csErrorHandler);
    m_hKey.Close();
    return true;
}

bool qvRegistry::SetString(qvStringView name, qvStringView text) {
    return qvGuarded(
        [&] {
            qvAutoLock lock(m_csErrorHandler);
            if (!NeedOpenKey()) return false;
            // The stored bytes include the two-byte terminator.
            const auto bytes = BytesOfText(text);
            return Record(RegistrySetValue(m_hKey, name, kRegSz, bytes.data(), bytes.size()));
        },
        [] { return false; });
}

bool qvRegistry::SetNumber(qvStringView name, std::uint32_t value) {
    // Numbers are stored as decimal REG_SZ text, not as DWORD data; GetNumber reads either form.
    return SetString(name, qvFormat(u"%lu", value));
}

bool qvRegistry::SetBinary(qvStringView name, const void* data, std::size_t size) {
    return SetValue(name, kRegBinary, data, size);
}

bool qvRegistry::SetValue(qvStringView name, std::uint32_t type, const void* data,
                          std::size_t size) {
    return qvGuarded(
        [&] {
            qvAutoLock lock(m_csErrorHandler);
            if (!NeedOpenKey()) return false;
            return Record(RegistrySetValue(m_hKey, name, type, data, size));
        },
        [] { return false; });
}

bool qvRegistry::GetNumber(qvStringView name, std::uint32_t& value) {
    return qvGuarded(
        [&] {
            qvAutoLock lock(m_csErrorHandler);
            if (!NeedOpenKey()) return false;
            // One spare zero byte past kNumberBytes; unlike ReadRaw, a larger value is not retried
            // here.
            std::array<std::uint8_t, kNumberBytes + 1> buffer{};
            std::uint32_t size = kNumberBytes;
            std::uint32_t type = kRegNone;
            if (!Record(RegistryQueryValue(m_hKey, name, &type, buffer.data(), &size)))
                return false;
            if (IsStringType(type)) {
                // A string value is read as decimal text: "42" gives 42, "-1" gives 4294967295.
                value = ParseUnsigned(TextOfBytes(buffer.data(), size));
            } else if (type == kRegDword) {
                std::uint32_t v = 0;
                // Takes at most the first four bytes, little-endian; for any other type value is
                // left unchanged and true is still returned.
                for (std::size_t i = std::min<std::size_t>(size, 4); i-- > 0;)
                    v = (v << 8) | buffer[i];
                value = v;
            }
            return true;
        },
        [] { return false; });
}

bool qvRegistry::ReadRaw(const RegKey& key, qvStringView name, std::uint32_t& type,
                         std::vector<std::uint8_t>& data) {
    std::uint32_t size = 0;
    // The first query passes no buffer and only learns the type and size.
    if (!Record(RegistryQueryValue(key, name, &type, nullptr, &size))) return false;
    for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
        // Two spare zero bytes after the value terminate an unterminated string.
        data.assign(static_cast<std::size_t>(size) + 2, 0);
        std::uint32_t got = size;
        const RegStatus status = RegistryQueryValue(key, name, &type, data.data(), &got);
        // The value grew between the calls; the size now reported is used for the next attempt.
        if (status == kRegMoreData) {
            size = got;
            continue;
        }
        if (!Record(status)) return false;
        // Drops the spare bytes, keeping exactly the bytes read.
        data.resize(got);
        return true;
    }
    // After kReadAttempts rounds in which the value kept growing, kRegMoreData is recorded.
    return Record(kRegMoreData);
}

bool qvRegistry::GetString(qvStringView name, qvString& text) {
    return qvGuarded(
        [&] {
            qvAutoLock lock(m_csErrorHandler);
            if (!NeedOpenKey()) return false;
            std::uint32_t type = kRegNone;
            std::vector<std::uint8_t> data;
            if (!ReadRaw(m_hKey, name, type, data)) return false;
            // A non-string value is recorded as kRegUnsupportedType and text is left unchanged.
            if (!IsStringType(type)) return Record(kRegUnsupportedType);
            text = TextOfBytes(data.data(), data.size());
            return true;
        },
        [] { return false; });
}

bool qvRegistry::GetBinary(qvStringView name, void* buffer, std::uint32_t& size,
                           std::uint32_t* type) {
    return qvGuarded(
        [&] {
            qvAutoLock lock(m_csErrorHandler);
            if (!NeedOpenKey()) return false;
            // size and type go straight to the platform query, so their in/out meaning is that
            // query's, and nothing is retried.
            return Record(RegistryQueryValue(m_hKey, name, type, buffer, &size));
        },
        [] { return false; });
}

bool qvRegistry::GetValue(qvStringView name, std::uint32_t& type, std::vector<std::uint8_t>& data) {
    return qvGuarded(
        [&] {
            qvAutoLock lock(m_csErrorHandler);
            if (!NeedOpenKey()) return false;
            return ReadRaw(m_hKey, name, type, data);
        },
        [] { return false; });
}

bool qvRegistry::DeleteValue(qvStringView name) {
    return qvGuarded(
        [&] {
            qvAutoLock lock(m_csErrorHandler);
            if (!NeedOpenKey()) return false;
            return Record(RegistryDeleteValue(m_hKey, name));
        },
        [] { return false; });
}

namespace {

template <class EnumFn>
RegStatus CollectNames(EnumFn&& enumerate, std::vector<qvString>& names) {
    // Cleared first, so a failure midway leaves only the names read before it.
    names.clear();
    for (std::uint32_t index = 0;; ++index) {
        qvString name;
        const RegStatus status = enumerate(index, name);
        // Enumeration runs by index from 0 until kRegNoMoreItems, which counts as success.
        if (status == kRegNoMoreItems) return kRegSuccess;
        if (status != kRegSuccess) return status;
        names.push_back(std::move(name));
    }
}

}  // namespace

bool qvRegistry::EnumKeys(std::vector<qvString>& names) {
    return qvGuarded(
        [&] {
            qvAutoLock lock(m_csErrorHandler);
            if (!NeedOpenKey()) return false;
            return Record(CollectNames(
                [&](std::uint32_t i, qvString& n) { return RegistryEnumKey(m_hKey, i, n); },
                names));
        },
        [] { return false; });
}

bool qvRegistry::EnumValues(std::vector<qvString>& names) {
    return qvGuarded(
        [&] {
            qvAutoLock lock(m_csErrorHandler);
            if (!NeedOpenKey()) return false;
            return Record(CollectNames(
                [&](std::uint32_t i, qvString& n) { return RegistryEnumValue(m_hKey, i, n); },
                names));
        },
        [] { return false; });
}

bool qvRegistry::DeleteKey(qvStringView subkey) {
    return qvGuarded(
        [&] {
            qvAutoLock lock(m_csErrorHandler);
            if (!NeedOpenKey()) return false;
            // An empty name would empty the open key itself.
            if (subkey.empty()) return Record(kRegInvalidParameter);
            return Record(RegistryDeleteTree(m_hKey, subkey));
        },
        [] { return false; });
}

bool qvRegistry::AppendTree(const RegKey& key, const qvString& prefix, qvString& out) {
    std::vector<qvString> values;
    // Values are listed before subkeys, so each key's entries come before those of its children.
    if (!Record(CollectNames(
            [&](std::uint32_t i, qvString& n) { return RegistryEnumValue(key, i, n); }, values)))
        return false;
    // Names in the order of their upper-case forms, the same on every registry.
    auto byFoldedName = [](const qvString& a, const qvString& b) {
        // Only ASCII letters are folded, so other characters compare by code unit.
        return ToLowerAscii(a) < ToLowerAscii(b);
    };
    std::sort(values.begin(), values.end(), byFoldedName);
    qvEncoder encoder;
    for (const qvString& name : values) {
        std::uint32_t type = kRegNone;
        std::vector<std::uint8_t> data;
        // Each value is re-read by name, and any failure ends the whole walk with false.
        if (!ReadRaw(key, name, type, data)) return false;
        // The tag is the value's path relative to the starting key, e.g. prefix "a\b\" and name
        // "v" give "a\b\v".
        const qvString tag = prefix + name;
        out += u"<REG_ENTRY>\n";
        out += qvFormat(u"\t<REG_TAG>%s</REG_TAG>\n", tag);
        out += qvFormat(u"\t<REG_TAG_UTF8>%s</REG_TAG_UTF8>\n", Utf8Characters(tag));
        out += qvFormat(u"\t<REG_TAG_URL>%s</REG_TAG_URL>\n", encoder.EncodeValue(tag));
        // The unsigned type is printed through %d.
        out += qvFormat(u"\t<REG_TYPE>%d</REG_TYPE>\n", type);
        out += qvFormat(u"\t<REG_VALUE>%s</REG_VALUE>\n", ValueText(type, data));
    }
    std::vector<qvString> subkeys;
    if (!Record(CollectNames(
            [&](std::uint32_t i, qvString& n) { return RegistryEnumKey(key, i, n); }, subkeys)))
        return false;
    std::sort(subkeys.begin(), subkeys.end(), byFoldedName);
    for (const qvString& sub : subkeys) {
        RegKey child;
        // Each child is opened read-only and closed when child leaves scope at the end of the
        // iteration.
        if (!Record(RegistryOpen(key, sub, kKeyRead, child))) return false;
        // The prefix grows by the subkey name and "\", giving nested entries their relative paths.
        if (!AppendTree(child, qvFormat(u"%s%s\\", prefix, sub), out)) return false;
    }
    return true;
}

bool qvRegistry::GetKeyTree(qvString& out) {
    return qvGuarded(
        [&] {
            qvAutoLock lock(m_csErrorHandler);
            if (!NeedOpenKey()) return false;
            qvString text = u"<RegBackupKey>\n";
            // Built in a local, so out is replaced only when the whole walk succeeds.
            if (!AppendTree(m_hKey, qvString(), text)) return false;
            text += u"</RegBackupKey>\n";
            out = std::move(text);
            // Records success explicitly, replacing the status left by the last inner call.
            return Record(kRegSuccess);
        },
        [] { return false; });
}

}  // namespace qvx
