#include "database/qvDBText.h"

namespace qvx {
namespace {

bool IsLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

}  // namespace

bool IsSQLName(qvStringView name) {
    if (name.empty() || name.size() > 128) return false;
    if (!IsLetter(name[0]) && name[0] != u'_') return false;
    for (char16_t c : name)
        if (!IsLetter(c) && !IsDigit(c) && c != u'_' && c != u'$') return false;
    return true;
}

qvString ConnectionValue(qvStringView value) {
    bool quote = !value.empty() && (value.front() == u' ' || value.back() == u' ');
    for (char16_t c : value)
        if (c == u';' || c == u'{' || c == u'}' || c == u'=') quote = true;
    if (!quote) return qvString(value);
    qvString out(u"{");
    for (char16_t c : value) {
        out.push_back(c);
        if (c == u'}') out.push_back(u'}');
    }
    out.push_back(u'}');
    return out;
}

qvString BracketName(qvStringView name) {
    qvString out(u"[");
    for (char16_t c : name) {
        out.push_back(c);
        if (c == u']') out.push_back(u']');
    }
    out.push_back(u']');
    return out;
}

namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

qvStringView Trimmed(qvStringView text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

// The end of a quoted value that starts at `open` (its "{" or '"'): just past the closing mark,
// a doubled mark staying inside; the end of the text when it is never closed.
std::size_t QuotedEnd(qvStringView text, std::size_t open) {
    const char16_t close = text[open] == u'{' ? u'}' : u'"';
    std::size_t at = open + 1;
    while (at < text.size()) {
        if (text[at] == close) {
            if (at + 1 < text.size() && text[at + 1] == close) {
                at += 2;
                continue;
            }
            return at + 1;
        }
        ++at;
    }
    return text.size();
}

}  // namespace

qvString HidePassword(qvStringView text) {
    // Walks "KEY=value;" pairs. A value may have blanks around it and may be quoted with braces
    // or double quotes ("}}" or '""' stays inside); a quoted value runs to its closing mark, and
    // the pair to the next ";" after it. A password's value is hidden as a whole, quotes, blanks
    // and whatever follows up to that ";" included.
    qvString out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t eq = text.find(u'=', pos);
        if (eq == qvStringView::npos) {
            out.append(text.substr(pos));
            break;
        }
        const qvStringView key = text.substr(pos, eq - pos);
        std::size_t end = eq + 1;
        while (end < text.size() && IsBlank(text[end])) ++end;
        if (end < text.size() && (text[end] == u'{' || text[end] == u'"'))
            end = QuotedEnd(text, end);
        end = text.find(u';', end);
        if (end == qvStringView::npos) end = text.size();
        const qvStringView name = Trimmed(key);
        out.append(key);
        out.push_back(u'=');
        if (EqualsNoCase(name, u"PWD") || EqualsNoCase(name, u"Password"))
            out.append(u"<hidden>");
        else
            out.append(text.substr(eq + 1, end - eq - 1));
        if (end < text.size()) out.push_back(u';');
        pos = end + 1;
    }
    return out;
}

std::vector<qvString> BrowseConnectChoices(qvStringView offered, qvStringView key) {
    std::vector<qvString> names;
    // Each attribute reads "KEY:Prompt={a,b,c}" or "KEY:Prompt=?", attributes separated by ";".
    std::size_t pos = 0;
    while (pos < offered.size()) {
        std::size_t end = offered.find(u';', pos);
        // A ";" inside the braces of the list does not end the attribute.
        const std::size_t brace = offered.find(u'{', pos);
        if (brace != qvStringView::npos && (end == qvStringView::npos || brace < end)) {
            const std::size_t close = offered.find(u'}', brace);
            end = close == qvStringView::npos ? offered.size() : offered.find(u';', close);
        }
        if (end == qvStringView::npos) end = offered.size();
        qvStringView attribute = offered.substr(pos, end - pos);
        pos = end + 1;
        if (!attribute.empty() && attribute.front() == u'*') attribute.remove_prefix(1);
        const std::size_t colon = attribute.find(u':');
        const std::size_t eq = attribute.find(u'=');
        const std::size_t keyEnd = colon < eq ? colon : eq;
        if (keyEnd == qvStringView::npos || !EqualsNoCase(attribute.substr(0, keyEnd), key))
            continue;
        if (eq == qvStringView::npos) continue;
        qvStringView list = attribute.substr(eq + 1);
        if (list.size() >= 2 && list.front() == u'{' && list.back() == u'}')
            list = list.substr(1, list.size() - 2);
        if (list == u"?") continue;
        std::size_t item = 0;
        while (item <= list.size()) {
            std::size_t comma = list.find(u',', item);
            if (comma == qvStringView::npos) comma = list.size();
            if (comma > item) names.emplace_back(list.substr(item, comma - item));
            item = comma + 1;
        }
    }
    return names;
}

}  // namespace qvx
