#pragma once
// The session list document of SVR_GetSessions, built from field 0 of the service's session
// statistics reply ("SVR" "GSSTAT"):
//
//   the text is base64 (line breaks ignored) of a list of records, each followed by "|"; each
//   record is base64 of a tab-separated statistics record: a version field, then pairs of field
//   name and value. Decoded bytes are read in the ANSI code page.
//
// The document, with CR LF line ends:
//
//   <?xml version="1.0" encoding="iso-8859-1" ?>
//   <SessionList>
//   <session><Name1>value1</Name1>
//   <Name2>value2</Name2>
//   </session>
//   </SessionList>
//
// Values are escaped ("&", "<" and ">"), so text that an FTP client chose (a user name, a path)
// cannot add elements; a pair whose name is not an XML name is left out. A pair without a value
// (an odd field count) gets an empty element.
#include "foundation/qvText.h"

namespace qvx {

qvString qvxBuildSessionList(qvStringView stats);

// Whether `name` is an XML name (XML 1.0: a name start character, then name characters).
bool qvxIsXmlName(qvStringView name);

}  // namespace qvx
