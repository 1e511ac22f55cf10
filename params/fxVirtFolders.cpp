/*
 * Looks for virtual-folder entries by splitting each "virtual|directory" entry into two paths.
 * Each path gets a trailing backslash, and both are compared, ignoring case, against every stored
 * entry while the lock is held.
 */
#include "params/fxVirtFolders.h"

#include "params/fxPathRules.h"

namespace qvx {
namespace {

// For example, "\Web|C:\Site|" gives "\Web\" and "C:\Site\". With no bar the whole entry is the
// first path, and the second starts empty.
void Normalise(qvStringView entry, qvString& first, qvString& second) {
    const std::size_t bar = entry.find(u'|');
    first.assign(entry.substr(0, bar));
    second.assign(bar == qvStringView::npos ? qvStringView{} : entry.substr(bar + 1));
    if (!second.empty() && second.back() == u'|') second.pop_back();  // a document's own "|"
    fxEnsureTrailingBackslash(first);
    fxEnsureTrailingBackslash(second);
}

}  // namespace

fxVirtFolders::fxVirtFolders(std::uint32_t level) : fxPathEntries(u"VirtFolders", u"Folders", level, 2) {}

bool fxVirtFolders::Contains(qvStringView entry) {
    qvString wantFirst, wantSecond;
    // The wanted entry is normalised once, before locking. Each stored entry is normalised again
    // for every comparison.
    Normalise(entry, wantFirst, wantSecond);
    qvAutoLock lock(m_csErrorHandler);
    for (const qvString& own : m_entries) {
        qvString first, second;
        Normalise(own, first, second);
        if (EqualsNoCase(first, wantFirst) && EqualsNoCase(second, wantSecond)) return true;
    }
    return false;
}

}  // namespace qvx
