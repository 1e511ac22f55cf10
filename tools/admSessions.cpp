#include "tools/admSessions.h"

namespace qvx::adm {

namespace {

constexpr std::string_view kOpen = "<session>";
constexpr std::string_view kClose = "</session>";

std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

}  // namespace

std::vector<admSessionRecord> ParseSessionList(std::string_view document) {
    std::vector<admSessionRecord> sessions;
    const std::vector<std::string_view> lines = Lines(document);
    bool inSession = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string_view line = lines[i];
        if (line.starts_with(kOpen)) {
            sessions.emplace_back();
            inSession = true;
            line.remove_prefix(kOpen.size());
        }
        if (line == kClose) {
            inSession = false;
            continue;
        }
        if (!inSession || line.size() < 2 || line.front() != '<') continue;
        const std::size_t nameEnd = line.find('>');
        if (nameEnd == std::string_view::npos) continue;
        const std::string name(line.substr(1, nameEnd - 1));
        const std::string closing = "</" + name + ">";
        // A value may run over several lines (it holds a line break); it ends at its closing tag.
        std::string value(line.substr(nameEnd + 1));
        while (!std::string_view(value).ends_with(closing) && i + 1 < lines.size() &&
               lines[i + 1] != kClose) {
            value += "\r\n";
            value += lines[++i];
        }
        if (std::string_view(value).ends_with(closing)) value.resize(value.size() - closing.size());
        sessions.back().emplace_back(name, std::move(value));
    }
    return sessions;
}

}  // namespace qvx::adm
