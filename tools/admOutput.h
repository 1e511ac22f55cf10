#pragma once
// What a command hands back, and its two printed forms: plain text for people, or JSON (--json)
// for programs. Plain: a value on one line, a list one name per line, sessions as "name: value"
// lines with a blank line between sessions. JSON: a value as a string, a list as an array, the
// session list as an array of objects, an error as {"code": n, "message": "..."}.
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tools/admJson.h"

#include "tools/admSessions.h"

namespace qvx::adm {

struct admOutput {
    enum class Shape { None, Value, List, Sessions, Document, Report };
    Shape shape = Shape::None;
    std::string value;
    std::vector<std::string> list;
    std::vector<admSessionRecord> sessions;
    nlohmann::json document;         // Document; the JSON form of a Report
    std::vector<std::string> lines;  // the plain form of a Report
    // A Report's long list, made line by line while it is printed rather than held (twice) until
    // then: in the plain form its lines come before `lines`; in the JSON form it is the array under
    // the key `producedKey` of `document`.
    using LineSink = std::function<void(const std::string& line)>;
    std::function<void(const LineSink&)> produceLines;
    std::string producedKey;

    static admOutput None() { return {}; }
    static admOutput Value(std::string value);
    static admOutput List(std::vector<std::string> list);
    static admOutput Sessions(std::vector<admSessionRecord> sessions);
    static admOutput Document(nlohmann::json document);
    static admOutput Report(std::vector<std::string> lines, nlohmann::json document);
    static admOutput Report(std::function<void(const LineSink&)> produceLines, std::string producedKey,
                            std::vector<std::string> lines, nlohmann::json document);
};

void PrintOutput(std::ostream& out, const admOutput& output, bool json);

// An error: the JSON object on `out` when `json`, and always "qvxadm: message" on `err`.
void PrintError(std::ostream& out, std::ostream& err, long code, const std::string& message, bool json);

}  // namespace qvx::adm
