#pragma once
// The network client's error list: the codes that the command transport reports as sub-errors of
// 1304, 1312 and 1313, and their texts.
#include "foundation/qvText.h"
#include "platform/NetStream.h"

namespace qvx {

// Codes beyond those of platform::NetError that the HTTP and FTP readers produce.
inline constexpr int FXNET_BAD_REPLY = 23;        // no status line, or a malformed header line
inline constexpr int FXNET_REPLY_TOO_LARGE = 24;  // header block or announced body above the cap
inline constexpr int FXNET_BAD_URL = 45;
inline constexpr int FXNET_LOGIN_FAILED = 46;     // the FTP service refused the login
inline constexpr int FXNET_BAD_CREDENTIALS = 47;  // a user name or password that cannot be sent
inline constexpr int FXNET_ABORTED = 98;
inline constexpr int FXNET_BAD_HOSTNAME = 99;

inline int fxNetCode(platform::NetError e) { return static_cast<int>(e); }

// The text of a network error code; an empty text for a code the list does not hold.
qvString fxNetErrorText(int code);

}  // namespace qvx
