#pragma once
// The id map of one kind (users or groups): which number this server gives each directory id
// (a SID, a GUID or an id attribute's text) that has no number of its own, both ways.
#include <cstdint>
#include <utility>
#include <vector>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "foundation/qvText.h"

namespace qvx {

class fxAuthIdMap {
public:
    fxAuthIdMap();

    // The number for a record with the directory id `nativeId` that carries `carried` (0 for
    // none):
    // - mapped already to a non-zero number: that number (`mismatch` gets it when the record
    //   carried a different non-zero number);
    // - else the carried number when no other directory id holds it;
    // - else one more than the largest of the carried number (1000 when none) and every number
    //   in the map.
    // A new pair is stored both ways and marks the map changed. An empty `nativeId` gives
    // `carried` back and stores nothing. 0 when no number is left.
    std::uint32_t Fixup(qvStringView nativeId, std::uint32_t carried,
                        std::optional<std::uint32_t>& mismatch);

    // A pair read from the database (the first directory id read for a number keeps it).
    void Load(std::uint32_t number, qvStringView nativeId);
    // Takes in the pairs stored now (another object or process may have added some since the
    // load). A stored pair wins over one made here: a directory id stored with another number
    // takes the stored one, and a directory id made here whose number is stored for another
    // directory id gets a fresh number (one more than the largest known). Returns the directory
    // ids whose number changed.
    std::vector<qvString> Merge(const std::vector<std::pair<std::uint32_t, qvString>>& stored);
    void Clear();

    bool Empty() const { return m_toNumber.empty(); }
    std::size_t Count() const { return m_toNumber.size(); }
    // Pairs made here and not stored yet exist.
    bool IsChanged() const { return m_bChanged; }
    void SetChanged(bool changed) { m_bChanged = changed; }
    // The pairs (number, directory id) made here and not stored yet, in number order.
    std::vector<std::pair<std::uint32_t, qvString>> Pending() const;
    bool IsPending(qvStringView nativeId) const { return m_pending.contains(qvString(nativeId)); }
    // The pending pairs were stored.
    void MarkStored();
    std::optional<std::uint32_t> NumberOf(qvStringView nativeId) const;
    std::optional<qvString> NativeIdOf(std::uint32_t number) const;
    // Every pair (number, directory id), in number order: the rows to store.
    std::vector<std::pair<std::uint32_t, qvString>> Rows() const;

    static constexpr std::uint32_t kFirstNumberBase = 1000;

private:
    std::unordered_map<qvString, std::uint32_t> m_toNumber;
    std::unordered_map<std::uint32_t, qvString> m_toNativeId;
    std::unordered_set<qvString> m_pending;
    std::uint32_t m_dwLargest = 0;
    bool m_bChanged = false;
};

}  // namespace qvx
