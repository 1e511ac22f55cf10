/*
 * Converts a setting secret to its stored text and back: sealing encrypts through the encoder's
 * setting blob and then Base64-encodes the bytes, and opening undoes both steps. Each function
 * clears its output first and reports through `owner`, passing up the encoder's error when the
 * cipher fails.
 */
#include "database/qvSettingSecret.h"

#include <vector>

#include "foundation/qvEncoder.h"

namespace qvx {

std::uint32_t SealSettingSecret(qvErrorHandler& owner, qvStringView text, qvString& stored) {
    stored.clear();
    qvEncoder encoder;
    std::vector<std::uint8_t> blob;
    if (encoder.EncryptSettingBlob(text, blob) != 0) return owner.QVCopyError(encoder);
    encoder.Base64Encode(blob.data(), blob.size(), &stored);
    return owner.QVSetError(0, 0);
}

std::uint32_t OpenSettingSecret(qvErrorHandler& owner, qvStringView stored, qvString& text) {
    text.clear();
    qvEncoder encoder;
    std::size_t length = 0;
    const std::uint8_t* bytes = encoder.Base64Decode(stored, length);
    // Invalid or empty Base64 text gives length 0.
    if (!bytes || length == 0)
        return owner.QVSetError(QVERR_GENERAL, -1, u"The stored secret is not Base64 text");
    if (encoder.DecryptSettingBlob(std::span(bytes, length), text) != 0)
        return owner.QVCopyError(encoder);
    return owner.QVSetError(0, 0);
}

}  // namespace qvx
