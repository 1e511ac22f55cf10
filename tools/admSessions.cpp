/*
 * Turns the session list text into records and formats single values for display. ParseSessionList
 * splits the document with Lines, opens a record at each line that starts with the session tag,
 * gathers each field (joining continuation lines until the field's closing tag) and passes its raw
 * text through DecodeEntities, which uses AppendUtf8 for numeric references. PlainSessionValue
 * picks a rendering by field name: ClientIP and the four time fields are read with ReadNumber and
 * reformatted, and every other value, including a number that fails to parse, goes through
 * EscapeControls. No state is kept between calls.
 */
#include "tools/admSessions.h"

#include <charconv>
#include <cstdint>
#include <chrono>
#include <cstdio>

namespace qvx::adm {

namespace {

// The UTF-8 form of a code point from a numeric reference (nothing for one XML cannot hold).
void AppendUtf8(std::string& out, std::uint32_t c) {
    // Code point 0, values past the Unicode maximum 0x10FFFF and UTF-16 surrogate halves produce
    // no bytes, so a reference to one vanishes from the output while still counting as decoded.
    if (c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        // Two-byte form for code points up to 11 bits: a 110 prefix with the top five bits, then a
        // continuation byte with the low six.
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        // Three bytes; for example 0x263A gives 0xE2, 0x98, 0xBA.
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        // Four bytes for 0x10000 up to 0x10FFFF; the lead byte carries the top three bits.
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// The text with its entities decoded.
std::string DecodeEntities(std::string_view text) {
    static constexpr std::pair<std::string_view, char> kNamed[] = {
        {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only an '&' with a ';' somewhere after it is a candidate; every other character is
        // copied through unchanged.
        const std::size_t end = text[i] == '&' ? text.find(';', i) : std::string_view::npos;
        // The ';' must lie at most 10 characters past the '&', so an entity name holds at most 9
        // characters. In "a & b; c" the span is short, but " b" matches nothing, so the '&' is
        // kept.
        if (end == std::string_view::npos || end - i > 10) {
            out.push_back(text[i]);
            continue;
        }
        const std::string_view entity = text.substr(i + 1, end - i - 1);
        bool decoded = false;
        // Named entities must match exactly, including case.
        for (const auto& [name, c] : kNamed) {
            if (entity == name) {
                out.push_back(c);
                decoded = true;
            }
        }
        // "#65" is read in base 10 and "#x42" in base 16. The digits must be nonempty, fully
        // consumed and fit in 32 bits, or the text stays undecoded.
        if (!decoded && entity.size() > 1 && entity[0] == '#') {
            const bool hex = entity[1] == 'x' || entity[1] == 'X';
            const std::string_view digits = entity.substr(hex ? 2 : 1);
            std::uint32_t code = 0;
            const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
            if (!digits.empty() && ec == std::errc() && ptr == digits.data() + digits.size()) {
                AppendUtf8(out, code);
                decoded = true;
            }
        }
        // An unrecognised entity emits only the '&' and resumes at the next character, so the rest
        // of it is copied literally.
        if (!decoded) {
            out.push_back(text[i]);
            continue;
        }
        // Resume after the ';'. Decoding is a single pass, so "&amp;amp;" yields "&amp;" and not
        // "&".
        i = end;
    }
    return out;
}

// The fields PlainSessionValue renders as UTC timestamps.
bool IsTimeField(std::string_view name) {
    return name == "StartTime" || name == "LastCmdTime" || name == "CreationTime" || name == "LastAccessTime";
}

// A whole decimal number within 32 bits.
bool ReadNumber(std::string_view text, std::uint32_t& number) {
    // from_chars takes no sign for an unsigned target, and overflow past 32 bits or trailing
    // characters make the read fail.
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
    return !text.empty() && ec == std::errc() && ptr == text.data() + text.size();
}

constexpr std::string_view kOpen = "<session>";
constexpr std::string_view kClose = "</session>";

// Splits on LF and drops one trailing CR per line, so CR LF and bare LF both work. A final newline
// adds no empty line, and empty text gives no lines.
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
    // Fields are read only between an opening session line and a closing line. This also keeps
    // sessions.back() valid, since inSession is set only right after a record is added.
    bool inSession = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string_view line = lines[i];
        // The opening tag shares its line with the first field, so it is cut off and the remainder
        // is parsed as that field.
        if (line.starts_with(kOpen)) {
            sessions.emplace_back();
            inSession = true;
            line.remove_prefix(kOpen.size());
        }
        // The closing tag must be the whole line.
        if (line == kClose) {
            inSession = false;
            continue;
        }
        // Lines outside a record (the declaration and the list tags) and lines not starting with a
        // tag are ignored.
        if (!inSession || line.size() < 2 || line.front() != '<') continue;
        const std::size_t nameEnd = line.find('>');
        if (nameEnd == std::string_view::npos) continue;
        // The name is everything between '<' and the first '>', for example "UserName" from
        // "<UserName>alice</UserName>".
        const std::string name(line.substr(1, nameEnd - 1));
        const std::string closing = "</" + name + ">";
        // A value may run over several lines (it holds a line break); it ends at its closing tag.
        std::string value(line.substr(nameEnd + 1));
        while (!std::string_view(value).ends_with(closing) && i + 1 < lines.size() &&
               lines[i + 1] != kClose) {
            // Lines lost their line ends in Lines, so the break is restored as CR LF. The join
            // stops at a session closing line, so a field without a closing tag cannot swallow the
            // next record.
            value += "\r\n";
            value += lines[++i];
        }
        // A value with no closing tag, as in a truncated document, is kept whole rather than
        // dropped.
        if (std::string_view(value).ends_with(closing)) value.resize(value.size() - closing.size());
        // A repeated name is kept as a separate pair, in document order.
        sessions.back().emplace_back(name, DecodeEntities(value));
    }
    return sessions;
}

std::string EscapeControls(std::string_view text) {
    // Bytes are examined one at a time. Other bytes at or above 0x80, such as the UTF-8 é, pass
    // through, and a backslash is not escaped.
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // C1 controls are U+0080 to U+009F: 0xC2 then 0x80 to 0x9F in UTF-8.
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F &&
            static_cast<unsigned char>(text[i + 1]) >= 0x80) {
            const auto next = static_cast<unsigned char>(text[++i]);
            out += "\\u00";
            out.push_back(kHex[next >> 4]);
            out.push_back(kHex[next & 0xF]);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            out += "\\x";
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xF]);
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

std::string PlainSessionValue(std::string_view name, std::string_view value) {
    std::uint32_t number = 0;
    if (name == "ClientIP" && ReadNumber(value, number)) {
        return std::to_string(number >> 24) + '.' + std::to_string((number >> 16) & 0xFF) + '.' +
               std::to_string((number >> 8) & 0xFF) + '.' + std::to_string(number & 0xFF);
    }
    // A time of 0 skips conversion and comes out as "0" through the escaping path.
    if (IsTimeField(name) && ReadNumber(value, number) && number != 0) {
        using namespace std::chrono;
        // The seconds split into whole days since the epoch plus the remainder within that day.
        // For example, 90061 is 1 day plus 3661 s, so the time part is 01:01:01.
        const sys_seconds at{seconds{number}};
        const sys_days day = floor<days>(at);
        const year_month_day date{day};
        const hh_mm_ss<seconds> time{at - day};
        // 32 bytes hold the 20-character result, and a 32-bit seconds count keeps the year at four
        // digits.
        char text[32];
        std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                      static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                      static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                      static_cast<int>(time.seconds().count()));
        return text;
    }
    return EscapeControls(value);
}

}  // namespace qvx::adm
