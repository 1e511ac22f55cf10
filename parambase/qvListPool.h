#pragma once
// Settings lists that no longer change, each held once and shared by every parent chain that
// holds an equal list. The copies of a server's and of a group's settings that group and user
// sets keep for their inherited values are alike for all the users a session reads: pooled, one
// copy serves them all instead of one copy per user.
#include <cstddef>
#include <unordered_map>

#include "foundation/qvCriticalSection.h"

namespace qvx {

class qvBaseParamList;

class qvListPool {
public:
    qvListPool() = default;
    ~qvListPool();
    qvListPool(const qvListPool&) = delete;
    qvListPool& operator=(const qvListPool&) = delete;

    // The pooled list equal to `list` (qvBaseParamList::SameSettings), with a reference for the
    // caller; the caller's reference to `list` is taken over (released when an equal list was
    // pooled already, else `list` joins the pool). A list with parents of its own is returned as
    // it is. A pooled list is never changed again: whoever holds one and wants other values
    // makes a list of its own.
    qvBaseParamList* Share(qvBaseParamList* list);
    // Each parent of `item` replaced by its pooled equal.
    void ShareParents(qvBaseParamList& item);

    // Lists held by the pool alone are released (Share does this as it goes).
    void Prune();
    std::size_t Size();

private:
    void PruneLocked();

    qvCriticalSection m_lock{"qvListPool::m_lock"};
    // By SettingsHash; each entry holds one reference.
    std::unordered_multimap<std::size_t, qvBaseParamList*> m_lists;
};

}  // namespace qvx
