#include "database/qvSettingSecret.h"

#include <vector>

#include "foundation/qvEncoder.h"

// The encrypted setting blob comes with the encoder's secret cipher (foundation/qvSecretKey.h).
// A build without it refuses every secret rather than keep one in the clear.
#if __has_include("foundation/qvSecretKey.h")
#define QVX_HAVE_SETTING_CIPHER 1
#else
#define QVX_HAVE_SETTING_CIPHER 0
#endif

namespace qvx {

bool SettingSecretsAvailable() { return QVX_HAVE_SETTING_CIPHER != 0; }

#if QVX_HAVE_SETTING_CIPHER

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
    if (!bytes || length == 0)
        return owner.QVSetError(QVERR_GENERAL, -1, u"The stored secret is not Base64 text");
    if (encoder.DecryptSettingBlob(std::span(bytes, length), text) != 0)
        return owner.QVCopyError(encoder);
    return owner.QVSetError(0, 0);
}

#else

std::uint32_t SealSettingSecret(qvErrorHandler& owner, qvStringView, qvString& stored) {
    stored.clear();
    return owner.QVSetError(QVERR_GENERAL, -1, u"No setting cipher in this build");
}

std::uint32_t OpenSettingSecret(qvErrorHandler& owner, qvStringView, qvString& text) {
    text.clear();
    return owner.QVSetError(QVERR_GENERAL, -1, u"No setting cipher in this build");
}

#endif

}  // namespace qvx
