/*
 * Builds outputs of each shape (none, value, list, sessions, document, report) through named
 * constructors and prints them as plain text or as JSON. JSON is written with invalid UTF-8
 * replaced rather than failing. A report may carry a line producer besides its fixed lines. The
 * produced lines are made only while printing: as text before the fixed lines, in JSON as an array
 * under their own key, written one by one without building the array.
 */
#include "tools/admOutput.h"

namespace qvx::adm {

namespace {

using nlohmann::json;

// Invalid UTF-8 (a value the service sent in another encoding) is shown with U+FFFD rather than
// failing the whole output.
std::string Dump(const json& value, int indent = -1) {
    return value.dump(indent, ' ', false, json::error_handler_t::replace);
}

// The report's document as Dump writes it (keys in order, no spaces), with the produced lines
// as the array under their key, written as they come.
void PrintWithProduced(std::ostream& out, const admOutput& output) {
    json document = output.document;
    // The key is added empty so it takes its place among the sorted keys and the loop reaches it
    // in order.
    document[output.producedKey] = json::array();
    char separator = '{';
    // A json object yields its keys in sorted order, the order Dump would write them in.
    for (const auto& [key, value] : document.items()) {
        out << separator << Dump(key) << ':';
        separator = ',';
        if (key != output.producedKey) {
            out << Dump(value);
            continue;
        }
        char before = '[';
        output.produceLines([&](const std::string& line) {
            out << before << Dump(line);
            before = ',';
        });
        // When no line was produced, before is still '[', so the empty array is written as "[]".
        out << (before == '[' ? "[]" : "]");
    }
    out << "}\n";
}

}  // namespace

admOutput admOutput::Value(std::string value) {
    admOutput output;
    output.shape = Shape::Value;
    output.value = std::move(value);
    return output;
}

admOutput admOutput::List(std::vector<std::string> list) {
    admOutput output;
    output.shape = Shape::List;
    output.list = std::move(list);
    return output;
}

admOutput admOutput::Sessions(std::vector<admSessionRecord> sessions) {
    admOutput output;
    output.shape = Shape::Sessions;
    output.sessions = std::move(sessions);
    return output;
}

admOutput admOutput::Report(std::function<void(const LineSink&)> produceLines, std::string producedKey,
                            std::vector<std::string> lines, json document) {
    // Built on the plain report, then the producer and its key are added.
    admOutput output = Report(std::move(lines), std::move(document));
    output.produceLines = std::move(produceLines);
    output.producedKey = std::move(producedKey);
    return output;
}

admOutput admOutput::Document(json document) {
    admOutput output;
    output.shape = Shape::Document;
    output.document = std::move(document);
    return output;
}

admOutput admOutput::Report(std::vector<std::string> lines, json document) {
    admOutput output;
    output.shape = Shape::Report;
    output.lines = std::move(lines);
    output.document = std::move(document);
    return output;
}

void PrintOutput(std::ostream& out, const admOutput& output, bool asJson) {
    switch (output.shape) {
        case admOutput::Shape::None: break;
        case admOutput::Shape::Value:
            // As JSON the value is a quoted, escaped string; as text it is written raw.
            out << (asJson ? Dump(output.value) : output.value) << '\n';
            break;
        case admOutput::Shape::List:
            if (asJson) {
                out << Dump(output.list) << '\n';
            } else {
                for (const std::string& name : output.list) out << name << '\n';
            }
            break;
        case admOutput::Shape::Sessions:
            if (asJson) {
                // Each session keeps its fields in the order the service sent them.
                nlohmann::ordered_json sessions = nlohmann::ordered_json::array();
                for (const admSessionRecord& record : output.sessions) {
                    nlohmann::ordered_json session = nlohmann::ordered_json::object();
                    for (const auto& [name, value] : record) session[name] = value;
                    sessions.push_back(std::move(session));
                }
                // The same replacement of invalid UTF-8 as Dump, for the ordered type.
                out << sessions.dump(-1, ' ', false, json::error_handler_t::replace) << '\n';
            } else {
                bool first = true;
                for (const admSessionRecord& record : output.sessions) {
                    // As text, sessions are separated by a blank line.
                    if (!first) out << '\n';
                    first = false;
                    for (const auto& [name, value] : record)
                        out << EscapeControls(name) << ": " << PlainSessionValue(name, value) << '\n';
                }
            }
            break;
        // A document is always printed as indented JSON, whatever asJson says.
        case admOutput::Shape::Document: out << Dump(output.document, 2) << '\n'; break;
        case admOutput::Shape::Report:
            if (asJson) {
                if (output.produceLines) {
                    PrintWithProduced(out, output);
                } else {
                    out << Dump(output.document) << '\n';
                }
            } else {
                // As text the produced lines come first, then the fixed ones such as the summary.
                if (output.produceLines) output.produceLines([&](const std::string& line) { out << line << '\n'; });
                for (const std::string& line : output.lines) out << line << '\n';
            }
            break;
    }
}

void PrintError(std::ostream& out, std::ostream& err, long code, const std::string& message, bool asJson) {
    // With JSON the error also goes to standard output as an object; the message goes to the error
    // stream either way.
    if (asJson) out << Dump(json{{"code", code}, {"message", message}}) << '\n';
    err << "qvxadm: " << message << '\n';
}

}  // namespace qvx::adm
