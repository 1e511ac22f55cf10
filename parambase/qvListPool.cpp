/*
 * Keeps one reference to each pooled list in a multimap keyed by SettingsHash. Share searches the
 * lists with the same hash for one that SameSettings finds equal, then hands that one out in place
 * of the caller's list or adds the caller's list. Lists left with only the pool's reference are
 * released by PruneLocked, which Share runs before each search. Share, Prune and Size hold m_lock.
 * ShareParents runs Share on each entry of an item's chain.
 */
#include "parambase/qvListPool.h"

#include "parambase/qvBaseParamList.h"

namespace qvx {

qvListPool::~qvListPool() {
    for (auto& entry : m_lists) entry.second->Release();
}

qvBaseParamList* qvListPool::Share(qvBaseParamList* list) {
    if (list == nullptr || list->GetParentCount() != 0) return list;
    // The hash is computed before the pool lock is taken.
    const std::size_t hash = list->SettingsHash();
    qvAutoLock lock(m_lock);
    PruneLocked();
    auto [first, last] = m_lists.equal_range(hash);
    for (auto it = first; it != last; ++it) {
        qvBaseParamList* pooled = it->second;
        if (pooled == list) return list;  // pooled already: the caller keeps its reference
        if (!pooled->SameSettings(*list)) continue;
        pooled->AddRef();
        list->Release();
        return pooled;
    }
    list->AddRef();  // the pool's reference; the caller keeps the one it gave
    m_lists.emplace(hash, list);
    return list;
}

void qvListPool::ShareParents(qvBaseParamList& item) {
    const std::size_t count = item.GetParentCount();
    for (std::size_t i = 0; i < count; ++i) {
        qvBaseParamList* parent = item.GetParent(i);
        if (parent == nullptr || parent == &item) continue;
        // Share takes over a reference, so one is added here and the chain keeps its own.
        parent->AddRef();
        qvBaseParamList* shared = Share(parent);
        if (shared == parent) {
            shared->Release();  // the reference taken above; the chain keeps its own
        } else {
            // SetParent takes over the reference Share returned and releases the chain's reference
            // to the replaced parent.
            item.SetParent(i, shared);
        }
    }
}

void qvListPool::Prune() {
    qvAutoLock lock(m_lock);
    PruneLocked();
}

std::size_t qvListPool::Size() {
    qvAutoLock lock(m_lock);
    return m_lists.size();
}

void qvListPool::PruneLocked() {
    for (auto it = m_lists.begin(); it != m_lists.end();) {
        // A count of 1 is the pool's own reference.
        if (it->second->GetRefCount() == 1) {
            it->second->Release();
            it = m_lists.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace qvx
