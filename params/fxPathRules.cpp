/*
 * Windows path rules kept as plain string functions. They decide whether a path stands on its own,
 * join two parts with one backslash, turn a name into a single safe component and match names
 * against wildcards without regard to ASCII case. The functions share no state and can be called
 * in any order.
 */
#include "params/fxPathRules.h"

namespace qvx {
namespace {

constexpr bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

constexpr bool IsAsciiLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

// Only A to Z fold, by adding 32 to reach a to z. Every other character, non-ASCII letters
// included, must match exactly.
constexpr char16_t FoldAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

}  // namespace

bool fxIsUsablePath(qvStringView path) {
    // The drive form needs a separator right after the colon, so "C:" and "C:data" are rejected.
    if (path.size() >= 3 && IsAsciiLetter(path[0]) && path[1] == u':' && IsSeparator(path[2])) return true;
    // The UNC form needs two separators followed by a character that is not one, so a path of just
    // two backslashes, or of three or more, is rejected.
    return path.size() >= 3 && IsSeparator(path[0]) && IsSeparator(path[1]) && !IsSeparator(path[2]);
}

qvString& fxEnsureTrailingBackslash(qvString& path) {
    if (!path.empty() && path.back() != u'\\') path += u'\\';
    return path;
}

qvString fxJoinPath(qvStringView base, qvStringView component) {
    while (!component.empty() && component.front() == u'\\') component.remove_prefix(1);
    // The component's leading backslashes are already stripped here, so an empty base with "\sub"
    // gives "sub".
    if (base.empty()) return qvString(component);
    qvString joined(base);
    while (!joined.empty() && joined.back() == u'\\') joined.pop_back();
    joined += u'\\';
    joined += component;
    return joined;
}

qvString fxPathComponent(qvStringView name) {
    qvString out(name);
    for (char16_t& c : out)
        if (IsSeparator(c) || c == u':') c = u'_';
    // Only names made of nothing but dots are replaced: ".." becomes "__", while ".a" stays as it
    // is.
    if (!out.empty() && out.find_first_not_of(u'.') == qvString::npos) out.assign(out.size(), u'_');
    return out;
}

bool fxMatchesWildcard(qvStringView pattern, qvStringView name) {
    // Greedy matching that remembers the last "*": on a mismatch the star takes one more
    // character of the name and matching resumes after it.
    std::size_t p = 0, n = 0;
    std::size_t starP = qvStringView::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == u'*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() && (pattern[p] == u'?' || FoldAscii(pattern[p]) == FoldAscii(name[n]))) {
            ++p;
            ++n;
        } else if (starP != qvStringView::npos) {
            p = starP + 1;
            // Backtrack: the last star swallows one more name character. For "a*c" against "abxc"
            // the star grows from "" to "b" to "bx" before "c" matches.
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == u'*') ++p;
    // Stars left at the end of the pattern match the empty rest of the name, so "*" matches "".
    return p == pattern.size();
}

}  // namespace qvx
