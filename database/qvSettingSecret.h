#pragma once
// How the local settings keep a secret: the encrypted setting blob of the encoder, stored as its
// Base64 text. These two functions are the only place where the settings reach the cipher.
#include <cstdint>

#include "foundation/qvErrorHandler.h"

namespace qvx {

// Seals `text` into the stored form. On failure sets the error on `owner` (the encoder's error
// passed up) and leaves `stored` empty; a secret is never stored in the clear.
std::uint32_t SealSettingSecret(qvErrorHandler& owner, qvStringView text, qvString& stored);
// Reads a stored form back (an encrypted blob, or an older plain value the blob form accepts).
std::uint32_t OpenSettingSecret(qvErrorHandler& owner, qvStringView stored, qvString& text);

}  // namespace qvx
