#pragma once
// The wire forms of one administration command and its reply, in both dialects: the tab form
// ("target TAB command TAB version TAB number TAB server TAB" and the arguments) and the XML form
// (QVRequest with QVTarget, QVAction, QVServerName and QVPayload). Texts on the wire are 8-bit:
// the tab form carries them in the ANSI code page (ISO-8859-1 here), the XML form percent-encodes
// UTF-8 values.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/qvText.h"

namespace qvx::admind {

struct AdminRequest {
    qvString target;
    qvString command;
    qvString serverName;
    qvString arguments;
    int version = 1;
    int number = 0;
    bool xml = false;  // the request came in the XML form
};

struct AdminReply {
    int status = 200;
    qvString statusText = u"OK";
    int extraStatus = 0;
    std::vector<qvString> fields;
};

// Reads a request body. `xmlHint` is the request's "QVN-XMLRequest" header; a body that starts
// with "<" is read as XML either way. Empty when the body is neither form.
std::optional<AdminRequest> ParseRequest(std::string_view body, bool xmlHint);
std::optional<AdminRequest> ParseTabRequest(std::string_view body);
std::optional<AdminRequest> ParseXmlRequest(std::string_view body);

// The reply body in the tab form: status, status text, extra status, two empty fields, then the
// fields, all separated by TAB.
std::string FormatTabReply(const AdminReply& reply);
// The reply body in the XML form: PWAPIXML holding PWAPIResponse (status, error text, extra
// status, version), QVResponse (the fields joined by TAB, value-encoded) and, for a failure,
// QVErrorInfo with the status and its text.
std::string FormatXmlReply(const AdminReply& reply, int version);

// 8-bit wire text to and from the system's texts (ISO-8859-1; a character above U+00FF becomes
// "?").
qvString FromWire(std::string_view bytes);
std::string ToWire(qvStringView text);

}  // namespace qvx::admind
