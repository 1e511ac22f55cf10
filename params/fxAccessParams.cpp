/*
 * Answers which directory rights apply to a path: entries come through fxPathEntries under
 * "DirAccess" and "Access", GetRights picks the most specific entry covering the path, and
 * HasRight reads one letter of its rights string.
 */
#include "params/fxAccessParams.h"

#include <algorithm>

#include "params/fxPathRules.h"

namespace qvx {

fxAccessParams::fxAccessParams(std::uint32_t level) : fxPathEntries(u"DirAccess", u"Access", level, 1) {}

bool fxAccessParams::HasRight(qvStringView rights, std::size_t position) {
    if (position >= kRightCount) return false;
    // Positions past the end of the string read as "-", which matches no letter.
    const char16_t at = position < rights.size() ? rights[position] : u'-';
    return at == kRightLetters[position];
}

bool fxAccessParams::GetRights(qvStringView path, qvString& rights) {
    qvAutoLock lock(m_csErrorHandler);
    qvString directory(path);
    fxEnsureTrailingBackslash(directory);
    const auto fold = [](char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; };
    std::size_t bestLength = 0;
    const qvString* best = nullptr;
    qvString bestRights;
    for (const qvString& entry : m_entries) {
        qvString entryPath, entryRights;
        SplitEntry(entry, entryPath, entryRights);
        if (entryPath.empty() || entryPath.size() > directory.size() || entryPath.size() <= bestLength) continue;
        if (!std::equal(entryPath.begin(), entryPath.end(), directory.begin(),
                        [&](char16_t a, char16_t b) { return fold(a) == fold(b); }))
            continue;
        bestLength = entryPath.size();
        best = &entry;
        bestRights = std::move(entryRights);
    }
    if (best == nullptr) return false;
    rights = std::move(bestRights);
    return true;
}

}  // namespace qvx
