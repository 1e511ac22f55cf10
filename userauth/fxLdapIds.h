#pragma once
// The binary directory ids that LDAP entries carry and their text forms: security identifiers
// (SIDs, "S-1-5-21-...") and GUIDs ("{xxxxxxxx-xxxx-...}", the form StringFromGUID2 writes).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/qvText.h"

namespace qvx {

// The "S-1-..." form of a SID in its binary layout (revision, count, 6-byte authority, 32-bit
// little-endian sub-authorities); none when the bytes are not a whole SID.
std::optional<qvString> fxSidText(std::string_view bytes);
// The binary layout of a "S-R-A-S1-S2-..." text; none when the text is not a SID.
std::optional<std::string> fxSidBytes(qvStringView text);
// The last sub-authority (the relative id) of a SID in binary form.
std::optional<std::uint32_t> fxSidRid(std::string_view bytes);

// The braced upper-case text of a 16-byte GUID (first three fields little-endian).
qvString fxGuidText(std::string_view bytes);
// The 16 bytes of a braced or bare GUID text in the GUID's binary order; none when it is not one.
std::optional<std::string> fxGuidBytes(qvStringView text);

}  // namespace qvx
