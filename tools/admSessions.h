#pragma once
// Reads the session list document of SVR_GetSessions into records of name and value pairs.
//
// The document holds one element per line and its values are not escaped (a value may hold "<"
// or "&"), so it is read line by line as the object writes it rather than with an XML parser:
//   <?xml ...?> / <SessionList> / "<session><Name>value</Name>" / "<Name>value</Name>" /
//   "</session>" / "</SessionList>".
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qvx::adm {

using admSessionRecord = std::vector<std::pair<std::string, std::string>>;

std::vector<admSessionRecord> ParseSessionList(std::string_view document);

}  // namespace qvx::adm
