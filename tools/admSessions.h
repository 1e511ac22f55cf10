#pragma once
// Reads the session list document of SVR_GetSessions into records of name and value pairs, and
// shows a record's values for people.
//
// The document holds one element per line, and a value may run over several lines (it may hold
// line breaks), so it is read line by line as the object writes it:
//   <?xml ...?> / <SessionList> / "<session><Name>value</Name>" / "<Name>value</Name>" /
//   "</session>" / "</SessionList>".
// Values come back with their entities decoded (&amp; &lt; &gt; &quot; &apos; and numeric
// references); an "&" that starts no entity stays as it is.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qvx::adm {

using admSessionRecord = std::vector<std::pair<std::string, std::string>>;

std::vector<admSessionRecord> ParseSessionList(std::string_view document);

// A value as plain output shows it: "ClientIP" (the address as a number) as a dotted address,
// the times ("StartTime", "LastCmdTime", "CreationTime", "LastAccessTime"; seconds since 1970)
// as ISO 8601 UTC when not 0, and in every value the control characters a client may have chosen
// (ESC, CR, LF, ...) as visible escapes ("\x1b", "\r", "\n"), so nothing reaches the terminal
// as a control sequence.
std::string PlainSessionValue(std::string_view name, std::string_view value);

// Control characters (C0, DEL and the C1 range of UTF-8) as visible escapes.
std::string EscapeControls(std::string_view text);

}  // namespace qvx::adm
