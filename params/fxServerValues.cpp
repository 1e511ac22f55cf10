/*
 * Reads and writes server settings that follow a rule rather than being stored as they stand, all
 * through one qvBaseParamList. The log field functions share Format, which falls back to the
 * stored LogFormat. The database file path is built on top of the database name. Secret values are
 * decrypted from a buffer that is wiped on every return path, or encrypted by a qvEncoder into a
 * blob whose size is checked before it is stored.
 */
#include "params/fxServerValues.h"

#include <array>
#include <span>
#include <vector>

#include "foundation/qvEncoder.h"
#include "params/fxServerKeys.h"
#include "platform/SecretCipher.h"

namespace qvx {
namespace {

// This cap counts the whole name, prefix included, so 14 server-name characters remain after the
// 8-character prefix. A 15-character name loses its last character.
constexpr std::size_t kStatsDBNameChars = 22;

// A format of -1 reads LogFormat, or 0 when that value is absent. Any other value passes through
// unchanged, so 5 stays 5 and later counts as W3C because it is not 0.
std::int32_t Format(qvBaseParamList& list, std::int32_t format) {
    return format == -1 ? static_cast<std::int32_t>(list.GetUInt(u"LogFormat", 0)) : format;
}

// Wipes a byte buffer when it goes.
template <std::size_t N>
struct WipedBuffer {
    std::array<std::uint8_t, N> bytes{};
    ~WipedBuffer() { platform::SecureZero(bytes.data(), bytes.size()); }
};

}  // namespace

qvString fxGetLogFields(qvBaseParamList& list, std::int32_t format) {
    qvString fields;
    list.Lookup(Format(list, format) == 0 ? u"LogFieldsText" : u"LogFieldsW3C", &fields);
    return fields;
}

qvString fxGetDefaultLogFields(qvBaseParamList& list, std::int32_t format) {
    return fxDefaultLogFields(Format(list, format));
}

qvString fxGetStatsDBName(qvBaseParamList& list) {
    qvString name;
    list.Lookup(u"ServerName", &name);
    qvString out = u"QVNKVDB_";
    out += name;
    // Characters are replaced before the name is cut, so a "." that lands past character 22 costs
    // nothing, and one inside the limit still becomes "_".
    for (char16_t& c : out)
        if (c == u' ' || c == u'.' || c == u'\\' || c == u'/' || c == u':') c = u'_';
    if (out.size() > kStatsDBNameChars) out.resize(kStatsDBNameChars);
    return out;
}

qvString fxGetStatsDBFile(qvBaseParamList& list, qvStringView databaseDir) {
    qvString path(databaseDir);
    // An empty folder gives a bare file name. A folder that already ends in a backslash does not
    // get a second one.
    if (!path.empty() && path.back() != u'\\') path += u'\\';
    return path + fxGetStatsDBName(list) + u".mdb";
}

bool fxIsStatsMaskSet(qvBaseParamList& list, std::int32_t index) {
    qvString mask;
    list.Lookup(u"StatsMask", &mask);
    return index >= 0 && static_cast<std::size_t>(index) < mask.size() && mask[static_cast<std::size_t>(index)] == u'1';
}

std::uint32_t fxGetSecretSetting(qvBaseParamList& list, qvStringView name, qvString& text, const qvSecretKey* key) {
    text.clear();
    WipedBuffer<kMaxSecretBlobBytes + 1> buffer;
    // The length is passed as the buffer's capacity and read back afterwards as the count of bytes
    // received. Zero means there is no value: the text stays cleared and the function returns
    // success.
    std::size_t length = buffer.bytes.size();
    list.GetBinary(name, buffer.bytes.data(), length);
    if (length == 0) return 0;
    qvEncoder encoder;
    if (key) encoder.UseSecretKey(*key);
    // If decryption fails, the encoder's error is copied into the list and that code is returned
    // to the caller.
    if (encoder.DecryptSettingBlob(std::span(buffer.bytes.data(), length), text) != 0) return list.QVCopyError(encoder);
    return 0;
}

std::uint32_t fxSetSecretSetting(qvBaseParamList& list, qvStringView name, qvStringView text, const qvSecretKey* key) {
    qvEncoder encoder;
    if (key) encoder.UseSecretKey(*key);
    std::vector<std::uint8_t> blob;
    if (encoder.EncryptSettingBlob(text, blob) != 0) return list.QVCopyError(encoder);
    // An oversized blob is wiped and refused before SetBinary runs, so the stored value keeps its
    // previous content.
    if (blob.size() > kMaxSecretBlobBytes) {
        platform::SecureZero(blob.data(), blob.size());
        return list.QVSetError(QVERR_GENERAL, 122, u"The value is too long to be stored encrypted");
    }
    list.SetBinary(name, blob.data(), blob.size());
    return 0;
}

}  // namespace qvx
