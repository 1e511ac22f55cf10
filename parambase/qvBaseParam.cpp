/*
 * Implements one setting held as text. The numeric constructors format with %u or %d, and each
 * accessor takes the object's own m_csErrorHandler lock for its whole body. Binary values are kept
 * as base64 text. GetText appends the tab-separated form that the list methods concatenate.
 * Assign, SameAs and Hash work on the same five fields (name, value, default, type, allow-empty).
 */
#include "parambase/qvBaseParam.h"

#include <algorithm>
#include <functional>
#include <mutex>
#include <vector>

#include "foundation/qvEncoder.h"
#include "foundation/qvuSkinnyWide.h"

namespace qvx {

// Without a default, the default is the value. ("a", "x", nullopt) gives value "x" and default
// "x".
qvBaseParam::qvBaseParam(qvStringView name, qvStringView value,
                         std::optional<qvStringView> defaultValue)
    : m_strName(name), m_strValue(value), m_strDefault(defaultValue.value_or(value)) {}

// Both numbers are stored as decimal text, so (n, 5u, 0u) gives value "5" and default "0". The
// type stays QVPARAM_TEXT here.
qvBaseParam::qvBaseParam(qvStringView name, std::uint32_t value, std::uint32_t defaultValue)
    : m_strName(name), m_strValue(qvFormat(u"%u", value)), m_strDefault(qvFormat(u"%u", defaultValue)) {}

qvBaseParam::qvBaseParam(qvStringView name, std::int32_t value, std::int32_t defaultValue)
    : m_strName(name), m_strValue(qvFormat(u"%d", value)), m_strDefault(qvFormat(u"%d", defaultValue)) {}

qvString qvBaseParam::GetName() {
    qvAutoLock lock(m_csErrorHandler);
    return m_strName;
}

std::uint32_t qvBaseParam::GetType() {
    qvAutoLock lock(m_csErrorHandler);
    return m_dwType;
}

void qvBaseParam::SetType(std::uint32_t type) {
    qvAutoLock lock(m_csErrorHandler);
    m_dwType = type;
}

bool qvBaseParam::GetAllowEmpty() {
    qvAutoLock lock(m_csErrorHandler);
    return m_bAllowEmpty;
}

void qvBaseParam::SetAllowEmpty(bool allowEmpty) {
    qvAutoLock lock(m_csErrorHandler);
    m_bAllowEmpty = allowEmpty;
}

void qvBaseParam::SetValue(qvStringView text) {
    qvAutoLock lock(m_csErrorHandler);
    m_strValue.assign(text);
}

void qvBaseParam::SetDefault(qvStringView text) {
    qvAutoLock lock(m_csErrorHandler);
    m_strDefault.assign(text);
}

// Writes one of the two texts. (7, true) sets the default to "7" and leaves the value alone.
void qvBaseParam::SetUnsigned(std::uint32_t number, bool toDefault) {
    qvAutoLock lock(m_csErrorHandler);
    (toDefault ? m_strDefault : m_strValue) = qvFormat(u"%u", number);
}

qvString qvBaseParam::GetValue(bool useDefault) {
    qvAutoLock lock(m_csErrorHandler);
    return useDefault ? m_strDefault : m_strValue;
}

// Replaces only the value. The default and the type are left unchanged.
void qvBaseParam::SetBinary(const std::uint8_t* bytes, std::size_t length) {
    qvAutoLock lock(m_csErrorHandler);
    qvEncoder encoder;
    m_strValue = encoder.Base64Encode(bytes, length);
}

void qvBaseParam::GetBinary(std::uint8_t* buffer, std::size_t& length, bool useDefault) {
    qvAutoLock lock(m_csErrorHandler);
    // A null buffer gets a length of 0 and nothing is decoded.
    if (buffer == nullptr) {
        length = 0;
        return;
    }
    // Zeroed first, so bytes past the decoded length read as zero. A 16-byte buffer with 10
    // decoded bytes keeps its last 6 at zero.
    std::fill_n(buffer, length, std::uint8_t{0});
    qvEncoder encoder;
    std::size_t decoded = 0;
    const std::uint8_t* bytes = encoder.Base64Decode(useDefault ? m_strDefault : m_strValue, decoded);
    // length becomes the smaller of the capacity and the decoded count. The copy happens only when
    // decoding returned bytes.
    length = std::min(length, decoded);
    if (bytes != nullptr) std::copy_n(bytes, length, buffer);
}

qvString& qvBaseParam::GetText(qvString& out, bool encode) {
    qvAutoLock lock(m_csErrorHandler);
    out += m_strName;
    out += u'\t';
    if (encode) {
        // The value is turned into ANSI bytes before encoding, so the base64 is of those bytes,
        // not of the UTF-16 units.
        const std::string ansi = WideToAnsi(m_strValue);
        qvEncoder encoder;
        out += encoder.Base64Encode(reinterpret_cast<const std::uint8_t*>(ansi.data()), ansi.size());
    } else {
        out += m_strValue;
    }
    out += u'\t';
    return out;
}

// Self-assignment returns at once. The fields are copied under other's lock, which is released
// before this object's lock is taken, so the two locks are never held together.
qvBaseParam& qvBaseParam::Assign(qvBaseParam& other) {
    if (&other == this) return *this;
    QVAssignError(other);
    qvString name, value, def;
    std::uint32_t type;
    bool allowEmpty;
    {
        qvAutoLock lock(other.m_csErrorHandler);
        name = other.m_strName;
        value = other.m_strValue;
        def = other.m_strDefault;
        type = other.m_dwType;
        allowEmpty = other.m_bAllowEmpty;
    }
    qvAutoLock lock(m_csErrorHandler);
    m_strName = std::move(name);
    m_strValue = std::move(value);
    m_strDefault = std::move(def);
    m_dwType = type;
    m_bAllowEmpty = allowEmpty;
    return *this;
}

bool qvBaseParam::SameAs(qvBaseParam& other) {
    if (&other == this) return true;
    // Both locks at once (std::scoped_lock takes them without deadlock whatever the order).
    std::scoped_lock both(m_csErrorHandler, other.m_csErrorHandler);
    return m_dwType == other.m_dwType && m_bAllowEmpty == other.m_bAllowEmpty && m_strName == other.m_strName &&
           m_strValue == other.m_strValue && m_strDefault == other.m_strDefault;
}

// Folds the three string hashes with the factor 31, then adds twice the type plus 1 for
// allow-empty. Type 1 with allow-empty adds 3 in the last step. Parameters that SameAs calls equal
// give equal hashes.
std::size_t qvBaseParam::Hash() {
    qvAutoLock lock(m_csErrorHandler);
    const std::hash<qvStringView> hash;
    std::size_t h = hash(m_strName);
    h = h * 31 + hash(m_strValue);
    h = h * 31 + hash(m_strDefault);
    return h * 31 + m_dwType * 2 + (m_bAllowEmpty ? 1 : 0);
}

}  // namespace qvx
