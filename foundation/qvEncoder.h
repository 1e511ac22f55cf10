#pragma once
// The text encodings of the system: the value encoding (UTF-8, then percent-encoding) that makes
// any text safe inside the administration protocol, and Base64. Each call returns a text that the
// encoder also keeps as its last result.
#include <cstddef>
#include <cstdint>

#include "foundation/qvErrorHandler.h"

namespace qvx {

class qvEncoder : public qvErrorHandler {
public:
    qvEncoder() = default;

    // UTF-8 of `text`, then URLEncode(..., false).
    qvString EncodeValue(qvStringView text, qvString* out = nullptr);
    // URLDecode, then the bytes read as UTF-8.
    qvString DecodeValue(qvStringView text, qvString* out = nullptr);

    // Letters, digits, "/" and "." stay; with keepReserved also "-_.!~*'();/?:@&=+$,"; every
    // other (low 8 bits of a) character becomes "%" and two upper-case hexadecimal digits.
    qvString URLEncode(qvStringView text, bool keepReserved);
    // "%" and two hexadecimal digits give one byte; other characters give their low 8 bits. A "%"
    // with fewer than two characters after it is copied as it stands.
    qvString URLDecode(qvStringView text);

protected:
    qvString m_strResult;
};

}  // namespace qvx
