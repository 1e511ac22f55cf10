#pragma once
// Text helpers of the database layer: what may stand in SQL text as a name, how a value is
// written into an ODBC connection text, and how connection texts are shown in logs.
#include <vector>

#include "foundation/qvText.h"

namespace qvx {

// A table, column or index name that may be written into SQL text as it stands: a letter or
// "_", then letters, digits, "_" or "$", at most 128 characters. The system's own names all are.
bool IsSQLName(qvStringView name);

// A value for "KEY=value;" in a connection text. Values holding ";", "{", "}", "=" or leading or
// trailing spaces are wrapped in braces with "}" doubled, so a value never adds an attribute.
qvString ConnectionValue(qvStringView value);

// A SQL Server identifier in brackets, "]" doubled: "[name]".
qvString BracketName(qvStringView name);

// The connection text with the value of every PWD attribute replaced by "<hidden>".
qvString HidePassword(qvStringView connectionText);

// The names offered for `key` in a browse-connect reply such as
// "SERVER:Server={a,b};UID:Login ID=?;" (the key matched without regard to case).
std::vector<qvString> BrowseConnectChoices(qvStringView offered, qvStringView key);

}  // namespace qvx
