/*
 * Turns an administration request body into an AdminRequest, and an AdminReply into a reply body,
 * in either the tab form or the XML form. ParseRequest picks the form and hands the bytes to
 * ParseTabRequest or ParseXmlRequest. Both parsers widen the bytes with FromWire, one byte to one
 * char16_t, and both formatters narrow the finished text with ToWire. In the XML form, values pass
 * through qvEncoder in both directions; tab text travels unencoded. A body without a target, a
 * command or a complete frame yields an empty optional, never a partial request.
 */
#include "service/AdminFrame.h"

#include <charconv>

#include "foundation/qvEncoder.h"
#include "foundation/qvFormat.h"
#include "foundation/qvXMLParser.h"

namespace qvx::admind {
namespace {

// A decimal number, optionally signed; anything else is empty.
std::optional<int> ReadInt(qvStringView text) {
    // std::from_chars accepts a leading '-' but neither '+' nor leading blanks. A value out of int
    // range reports an error and so yields empty.
    std::string narrow = ToWire(text);
    int value = 0;
    const char* first = narrow.data();
    const char* last = narrow.data() + narrow.size();
    auto [end, ec] = std::from_chars(first, last, value);
    // Trailing characters also fail: for "12x", end stops at 'x', so the result is empty rather
    // than 12.
    if (ec != std::errc() || end != last || first == last) return std::nullopt;
    return value;
}

// A fresh encoder per call. As the tests show, "Main%20Site" decodes to "Main Site".
qvString Decoded(qvStringView text) {
    qvEncoder encoder;
    return encoder.DecodeValue(text);
}

// A missing element reads as an empty text, which the caller treats the same as an absent target
// or command.
qvString ChildText(qvXMLElement& request, qvStringView name) {
    qvXMLElement* element = request.FindElement(name);
    return element ? Decoded(element->GetText()) : qvString();
}

// A status text goes into one tab field: TAB, CR and LF become blanks.
qvString OneField(qvStringView text) {
    qvString out(text);
    // Each of these characters would otherwise add a field or a line to the tab reply.
    for (char16_t& c : out)
        if (c == u'\t' || c == u'\r' || c == u'\n') c = u' ';
    return out;
}

}  // namespace

qvString FromWire(std::string_view bytes) {
    qvString out;
    out.reserve(bytes.size());
    // The cast through unsigned char keeps a byte such as 0xE9 as U+00E9 instead of sign-extending
    // it.
    for (char c : bytes) out.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
    return out;
}

std::string ToWire(qvStringView text) {
    std::string out;
    out.reserve(text.size());
    // U+20AC, for example, becomes '?'. The narrowing cannot be reversed for such characters.
    for (char16_t c : text) out.push_back(c <= 0xFF ? static_cast<char>(c) : '?');
    return out;
}

std::optional<AdminRequest> ParseTabRequest(std::string_view body) {
    // Five fields, each ended by TAB; the rest is the argument text, TABs included.
    std::string_view fields[5];
    std::string_view rest = body;
    // Each pass needs one more TAB. The body "SVR\tSTART\t1\t0\tMain" runs out on the fifth pass
    // and yields empty.
    for (auto& field : fields) {
        const std::size_t tab = rest.find('\t');
        if (tab == std::string_view::npos) return std::nullopt;
        field = rest.substr(0, tab);
        // After the fifth field, rest holds everything past its TAB. For "Main\t\t7\t" that is
        // "\t7\t".
        rest.remove_prefix(tab + 1);
    }
    AdminRequest request;
    request.target = FromWire(fields[0]);
    request.command = FromWire(fields[1]);
    const auto version = ReadInt(FromWire(fields[2]));
    const auto number = ReadInt(FromWire(fields[3]));
    // The server name and the arguments may be empty; the version and the number must both be
    // whole decimals.
    if (!version || !number || request.target.empty() || request.command.empty()) return std::nullopt;
    request.version = *version;
    request.number = *number;
    request.serverName = FromWire(fields[4]);
    request.arguments = FromWire(rest);
    return request;
}

std::optional<AdminRequest> ParseXmlRequest(std::string_view body) {
    const qvString text = FromWire(body);
    qvXMLParser parser;
    // A nonzero result from Parse is taken as failure.
    if (parser.Parse(text) != 0) return std::nullopt;
    qvXMLElement* root = parser.FindElement(u"QVRequest");
    if (root == nullptr) return std::nullopt;
    AdminRequest request;
    request.xml = true;
    request.target = ChildText(*root, u"QVTarget");
    request.command = ChildText(*root, u"QVAction");
    request.serverName = ChildText(*root, u"QVServerName");
    if (request.target.empty() || request.command.empty()) return std::nullopt;
    qvXMLElement* payload = root->FindElement(u"QVPayload");
    if (payload != nullptr) {
        // A payload with no child elements holds an encoded value; with children, it is markup
        // taken from the raw text.
        if (payload->GetChildCount() == 0) {
            request.arguments = Decoded(payload->GetText());
        } else {
            // An argument text that starts with "<" travels unencoded: it is everything between
            // the payload's opening tag and its last closing tag, as sent.
            const std::size_t open = text.find(u"<QVPayload>");
            const std::size_t close = text.rfind(u"</QVPayload>");
            // Without the close < open check, close - start would underflow.
            if (open == qvString::npos || close == qvString::npos || close < open) return std::nullopt;
            // For "<QVPayload><A/></QVPayload>", open is 0, start is 11 and close is 15, so the
            // arguments are "<A/>", not decoded.
            const std::size_t start = open + std::char_traits<char16_t>::length(u"<QVPayload>");
            request.arguments = text.substr(start, close - start);
        }
    }
    return request;
}

std::optional<AdminRequest> ParseRequest(std::string_view body, bool xmlHint) {
    std::size_t first = 0;
    while (first < body.size() && (body[first] == ' ' || body[first] == '\r' || body[first] == '\n')) ++first;
    if (xmlHint || (first < body.size() && body[first] == '<')) return ParseXmlRequest(body);
    return ParseTabRequest(body);
}

std::string FormatTabReply(const AdminReply& reply) {
    // With no fields, the body ends in three TABs, e.g. "404\tNo such server\t3\t\t\t".
    qvString text = qvFormat(u"%d\t%s\t%d\t\t\t", reply.status, OneField(reply.statusText), reply.extraStatus);
    for (std::size_t i = 0; i < reply.fields.size(); ++i) {
        // TABs go only between fields, so the fields follow the last header TAB directly.
        if (i > 0) text += u'\t';
        text += reply.fields[i];
    }
    return ToWire(text);
}

// The fields are joined by TAB and then encoded as one value: "1" and "x y" become "1%09x%20y".
std::string FormatXmlReply(const AdminReply& reply, int version) {
    qvEncoder encoder;
    qvString joined;
    for (std::size_t i = 0; i < reply.fields.size(); ++i) {
        if (i > 0) joined += u'\t';
        joined += reply.fields[i];
    }
    // The status text is encoded once and reused for both PWAPIErrorText and QVErrorStr.
    const qvString errorText = encoder.EncodeValue(reply.statusText);
    qvString text = u"<PWAPIXML><PWAPIResponse>";
    text += qvFormat(u"<PWAPIStatus>%d</PWAPIStatus>", reply.status);
    text += qvFormat(u"<PWAPIErrorText>%s</PWAPIErrorText>", errorText);
    text += qvFormat(u"<PWAPIExtraStatus>%d</PWAPIExtraStatus>", reply.extraStatus);
    text += qvFormat(u"<PWAPIVersion>%d</PWAPIVersion>", version);
    text += u"</PWAPIResponse><QVResponse>";
    text += encoder.EncodeValue(joined);
    text += u"</QVResponse>";
    // Any status outside 200–299 adds QVErrorInfo, with the sub-error fixed at 0 and an empty
    // sub-error text.
    if (reply.status < 200 || reply.status > 299) {
        text += qvFormat(u"<QVErrorInfo><QVError>%u</QVError><QVErrorStr>%s</QVErrorStr>"
                         u"<QVSubError>0</QVSubError><QVSubErrorStr></QVSubErrorStr></QVErrorInfo>",
                         static_cast<unsigned>(reply.status), errorText);
    }
    text += u"</PWAPIXML>";
    return ToWire(text);
}

}  // namespace qvx::admind
