/*
 * Gives each network error code a fixed message. The texts sit in one constant table of code and
 * text pairs, and a lookup walks the table in order. A code the table lacks gets an empty text
 * rather than a generic one.
 */
#include "transport/fxNetErrors.h"

#include <algorithm>
#include <array>
#include <utility>

namespace qvx {
namespace {

// The array size must equal the number of rows, which is 32. An extra row would not compile. Each
// code appears once, so the first match found is the only one. The named rows use the constants
// from fxNetErrors.h, so the table follows any change to those values.
constexpr std::array<std::pair<int, const char16_t*>, 32> kTexts{{
    {2, u"The connection failed."},
    {3, u"The connection was rejected."},
    {4, u"The connection was terminated."},
    {5, u"The connection timed-out."},
    {7, u"Name lookup failed."},
    {15, u"The socket is not opened."},
    {17, u"The socket creation failed."},
    {19, u"The socket connection failed."},
    {20, u"A timeout occurred."},
    {21, u"A receive socket error occurred."},
    {22, u"Winsock send command failed."},
    {FXNET_BAD_REPLY, u"The reply header is not valid."},
    {FXNET_REPLY_TOO_LARGE, u"The reply is larger than allowed."},
    {FXNET_BAD_URL, u"A bad URL was given."},
    {FXNET_LOGIN_FAILED, u"The login was refused."},
    {FXNET_BAD_CREDENTIALS, u"The user name or password holds a character that cannot be sent."},
    {FXNET_ABORTED, u"Aborted by user."},
    {FXNET_BAD_HOSTNAME, u"A bad hostname format."},
    {100, u"The address is not valid."},
    {120, u"Security initialization failed."},
    {121, u"The trusted certificate store could not be loaded."},
    {122, u"Security credentials could not be acquired."},
    {126, u"Security handshake failed."},
    {127, u"The server certificate is not trusted."},
    {128, u"The server certificate does not match the host name."},
    {129, u"The server certificate could not be read."},
    {130, u"Encrypting data failed."},
    {131, u"Decrypting data failed."},
    {132, u"The server certificate has expired or is not valid yet."},
    {133, u"The server did not complete the security handshake in time."},
    {142, u"Server does not support SSL. Connection failed."},
    {143, u"The secure connection was closed by the server."},
}};

}  // namespace

// A linear search over 32 rows, done only when an error is turned into its text.
qvString fxNetErrorText(int code) {
    const auto* it = std::find_if(kTexts.begin(), kTexts.end(),
                                  [code](const auto& row) { return row.first == code; });
    // For a code with no row, for example 0 or 6, the result is an empty qvString. Callers must
    // accept an empty text.
    return it == kTexts.end() ? qvString{} : qvString{it->second};
}

}  // namespace qvx
