/*
 * Fetches the system message for an error number, falls back to a numbered text, caps it at 10239
 * units and strips line breaks before handing it out.
 */
#include "foundation/qvuWinErrorMsg.h"

#include "foundation/qvFormat.h"
#include "foundation/qvuStrings.h"
#include "platform/SystemError.h"

namespace qvx {

qvString GetWinErrorMsg(std::uint32_t code, qvString* out) {
    qvString text = platform::SystemErrorMessage(code);
    if (text.empty()) text = qvFormat(u"Error code %u", code);
    if (text.size() > 10239) text.resize(10239);
    RemoveChar(text, u'\r');
    RemoveChar(text, u'\n');
    if (out) *out = text;
    return text;
}

}  // namespace qvx
