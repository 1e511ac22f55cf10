/*
 * Checks and splits the lines of an HTTP reply head. fxReadReplyHead reads the status line and the
 * header lines through fxNetReader under one shared byte budget and rejects any line that fails
 * fxIsStatusLine or fxIsHeaderLine. Callers then pick values out with fxSplitHeader,
 * fxEqualsNoCase and fxParseDecimal.
 */
#include "transport/fxHttpReply.h"

#include "transport/fxNetErrors.h"

namespace qvx {
namespace {

constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }

constexpr bool IsTokenChar(char c) {
    if (c >= 'a' && c <= 'z') return true;
    if (c >= 'A' && c <= 'Z') return true;
    if (IsDigit(c)) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

constexpr bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

// For "HTTP/1.0 200 OK", indexes 9 to 11 hold "200" and index 12 the blank; the reason may be
// empty, but it may not hold control characters other than tab.
bool fxIsStatusLine(std::string_view line) {
    // HTTP/d.d ddd[ reason]
    if (line.size() < 12 || line.substr(0, 5) != "HTTP/") return false;
    if (!IsDigit(line[5]) || line[6] != '.' || !IsDigit(line[7]) || line[8] != ' ') return false;
    if (!IsDigit(line[9]) || !IsDigit(line[10]) || !IsDigit(line[11])) return false;
    if (line.size() > 12 && line[12] != ' ') return false;
    for (char c : line.substr(12))
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F) return false;
    return true;
}

fxStatusLine fxSplitStatusLine(std::string_view line) {
    fxStatusLine status;
    if (!fxIsStatusLine(line)) return status;
    status.code = (line[9] - '0') * 100 + (line[10] - '0') * 10 + (line[11] - '0');
    // The reason starts after the blank at index 12, so "HTTP/1.0 200 OK" gives "OK".
    if (line.size() > 13) status.reason = line.substr(13);
    return status;
}

bool fxIsHeaderLine(std::string_view line) {
    const std::size_t colon = line.find(':');
    // An empty name or a missing colon fails. Name characters must be token characters, so "Bad
    // Name" fails on its blank, and a bare CR or NUL in the value fails too.
    if (colon == 0 || colon == std::string_view::npos) return false;
    for (char c : line.substr(0, colon))
        if (!IsTokenChar(c)) return false;
    for (char c : line.substr(colon + 1))
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F) return false;
    return true;
}

fxHeaderField fxSplitHeader(std::string_view line) {
    fxHeaderField field;
    const std::size_t colon = line.find(':');
    field.name = line.substr(0, colon);
    if (colon == std::string_view::npos) return field;
    std::string_view value = line.substr(colon + 1);
    // Only the text up to a second colon is kept, so a value holding "00:00:00" keeps just "00"
    // from it.
    value = value.substr(0, value.find(':'));
    while (!value.empty() && IsBlank(value.front())) value.remove_prefix(1);
    while (!value.empty() && IsBlank(value.back())) value.remove_suffix(1);
    field.value = value;
    return field;
}

bool fxEqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // Only ASCII letters are folded.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

std::optional<std::uint64_t> fxParseDecimal(std::string_view text) {
    // At most 19 digits, so the largest value, 9999999999999999999, still fits in 64 bits without
    // overflow.
    if (text.empty() || text.size() > 19) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : text) {
        if (!IsDigit(c)) return std::nullopt;
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return n;
}

int fxReadReplyHead(fxNetReader& reader, std::string& statusLine,
                    std::vector<std::string>& headers) {
    std::size_t count = 0;
    auto finish = [&](int result) {
        // Entries past count are dropped, so headers holds exactly the lines read, even on
        // failure; entries already in the vector are reused as line buffers.
        headers.resize(count);
        return result;
    };
    std::size_t budget = kMaxReplyHeadBytes;
    if (int e = reader.ReadLine(statusLine, budget)) return finish(e);
    if (!fxIsStatusLine(statusLine)) return finish(FXNET_BAD_REPLY);
    // The budget shrinks by each line's length, so it bounds the head as a whole rather than each
    // line.
    budget -= statusLine.size();
    for (;;) {
        if (count == headers.size()) headers.emplace_back();
        std::string& line = headers[count];
        if (int e = reader.ReadLine(line, budget)) return finish(e);
        if (line.empty()) return finish(0);
        if (!fxIsHeaderLine(line)) return finish(FXNET_BAD_REPLY);
        budget -= line.size();
        ++count;
    }
}

}  // namespace qvx
