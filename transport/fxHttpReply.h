#pragma once
// The head of an HTTP reply: the status line and header lines up to the empty line, checked and
// capped, and the ways the transport reads single header lines.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "transport/fxNetReader.h"

namespace qvx {

inline constexpr std::size_t kMaxReplyHeadBytes = 65536;  // status line and all header lines

// Reads the status line ("HTTP/" digit "." digit, a space, three digits, an optional reason)
// and the header lines up to the empty line. A line that is not a header line ("name:value",
// the name a token, no control characters but tabs) fails with FXNET_BAD_REPLY; so does a
// missing status line. Returns 0 or a network error code. `headers` holds the lines read (those
// before the failure, on one); the texts it held already are read into again, so that reading
// reply after reply into the same vector keeps their room.
int fxReadReplyHead(fxNetReader& reader, std::string& statusLine,
                    std::vector<std::string>& headers);

bool fxIsStatusLine(std::string_view line);

// The status code and reason text of a line that fxIsStatusLine accepts.
struct fxStatusLine {
    int code = 0;
    std::string_view reason;
};
fxStatusLine fxSplitStatusLine(std::string_view line);
bool fxIsHeaderLine(std::string_view line);

// A header line split at its colons: the text before the first colon, and the text between the
// first and the second colon with blanks (spaces and tabs) trimmed from both ends.
struct fxHeaderField {
    std::string_view name;
    std::string_view value;
};
fxHeaderField fxSplitHeader(std::string_view line);

// Whether two header texts are equal, ASCII letters compared without regard to case (bytes above
// 0x7F only match themselves).
bool fxEqualsNoCase(std::string_view a, std::string_view b);

// A decimal number of at most 19 digits; anything else (signs, blanks, letters) is refused.
std::optional<std::uint64_t> fxParseDecimal(std::string_view text);

}  // namespace qvx
