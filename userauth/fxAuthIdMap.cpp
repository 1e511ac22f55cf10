/*
 * Gives each directory id a number, using two maps that must mirror each other (directory id to
 * number and number to directory id) and a set of pairs made here but not yet stored. Fixup makes
 * pairs during lookups and Load fills the maps from stored rows. Merge reconciles the maps with
 * rows stored meanwhile by others. Pending lists the unstored pairs to write, and MarkStored
 * clears that set once they are written.
 */
#include "userauth/fxAuthIdMap.h"

#include <algorithm>
#include <limits>

#include "platform/CaseFold.h"
#include "userauth/fxAuthCache.h"

namespace qvx {

fxAuthIdMap::fxAuthIdMap() : m_toNumber(kAuthHashBuckets), m_toNativeId(kAuthHashBuckets) {}

std::uint32_t fxAuthIdMap::Fixup(qvStringView nativeId, std::uint32_t carried,
                                 std::optional<std::uint32_t>& mismatch) {
    mismatch.reset();
    // An empty directory id cannot serve as a key, so nothing is recorded and the map stays
    // unchanged.
    if (nativeId.empty()) return carried;
    const qvString key(nativeId);
    // A pair holding 0 counts as unmapped and is given a number below.
    if (auto it = m_toNumber.find(key); it != m_toNumber.end() && it->second != 0) {
        if (carried != 0 && carried != it->second) mismatch = it->second;
        return it->second;
    }
    std::uint32_t number = carried;
    if (number == 0 || m_toNativeId.contains(number)) {
        const std::uint32_t start =
            std::max(carried != 0 ? carried : kFirstNumberBase, m_dwLargest);
        // Adding 1 would wrap to 0, so 0 is returned and nothing is stored.
        if (start == std::numeric_limits<std::uint32_t>::max()) return 0;
        number = start + 1;
    }
    m_toNumber[key] = number;
    m_toNativeId[number] = key;
    m_pending.insert(key);
    m_dwLargest = std::max(m_dwLargest, number);
    m_bChanged = true;
    return number;
}

std::vector<qvString> fxAuthIdMap::Merge(
    const std::vector<std::pair<std::uint32_t, qvString>>& stored) {
    std::vector<qvString> changed, displaced;
    // Raising the largest above every stored row first means any fresh number handed out below is
    // above all of them.
    for (const auto& [number, nativeId] : stored) m_dwLargest = std::max(m_dwLargest, number);
    for (const auto& [number, nativeId] : stored) {
        if (nativeId.empty()) continue;
        auto it = m_toNumber.find(nativeId);
        if (it != m_toNumber.end() && it->second == number) {
            m_pending.erase(nativeId);
            continue;
        }
        if (it != m_toNumber.end()) {
            // Not pending means it came from Load or an earlier row of this call, and that number
            // is kept.
            if (!m_pending.contains(nativeId)) continue;  // stored twice: the first row read keeps it
            // Made here with another number: the stored number wins.
            if (auto back = m_toNativeId.find(it->second);
                back != m_toNativeId.end() && back->second == nativeId)
                m_toNativeId.erase(back);
            m_pending.erase(nativeId);
            changed.push_back(nativeId);
        }
        if (auto holder = m_toNativeId.find(number); holder != m_toNativeId.end()) {
            // The number is held here by a directory id made here: it must take another.
            if (!m_pending.contains(holder->second)) continue;
            displaced.push_back(holder->second);
            m_toNumber.erase(holder->second);
            m_pending.erase(holder->second);
            m_toNativeId.erase(holder);
        }
        m_toNumber[nativeId] = number;
        m_toNativeId[number] = nativeId;
    }
    // Example: an id made here as 1002, displaced by a stored 1002, with 1010 the largest stored
    // number, gets 1011.
    for (const auto& nativeId : displaced) {
        if (m_toNumber.contains(nativeId)) {
            // A stored pair read after the one that displaced it gave it its number.
            changed.push_back(nativeId);
            continue;
        }
        const std::uint32_t start = std::max(kFirstNumberBase, m_dwLargest);
        if (start == std::numeric_limits<std::uint32_t>::max()) continue;  // no number is left
        const std::uint32_t number = start + 1;
        m_toNumber[nativeId] = number;
        m_toNativeId[number] = nativeId;
        m_pending.insert(nativeId);
        m_dwLargest = number;
        changed.push_back(nativeId);
    }
    // Pairs made above for displaced ids stay pending, so the map counts as changed until they are
    // stored.
    m_bChanged = !m_pending.empty();
    return changed;
}

std::vector<std::pair<std::uint32_t, qvString>> fxAuthIdMap::Pending() const {
    std::vector<std::pair<std::uint32_t, qvString>> rows;
    rows.reserve(m_pending.size());
    for (const auto& nativeId : m_pending)
        if (auto it = m_toNumber.find(nativeId); it != m_toNumber.end())
            rows.emplace_back(it->second, nativeId);
    std::sort(rows.begin(), rows.end());
    return rows;
}

void fxAuthIdMap::MarkStored() {
    m_pending.clear();
    m_bChanged = false;
}

void fxAuthIdMap::Load(std::uint32_t number, qvStringView nativeId) {
    const qvString key(nativeId);
    m_toNumber[key] = number;
    // try_emplace keeps the first directory id loaded for a number, while the forward map takes
    // every row.
    m_toNativeId.try_emplace(number, key);
    m_dwLargest = std::max(m_dwLargest, number);
}

void fxAuthIdMap::Clear() {
    m_toNumber.clear();
    m_toNativeId.clear();
    m_pending.clear();
    m_dwLargest = 0;
    m_bChanged = false;
}

std::optional<std::uint32_t> fxAuthIdMap::NumberOf(qvStringView nativeId) const {
    auto it = m_toNumber.find(qvString(nativeId));
    if (it == m_toNumber.end()) return std::nullopt;
    return it->second;
}

std::optional<qvString> fxAuthIdMap::NativeIdOf(std::uint32_t number) const {
    auto it = m_toNativeId.find(number);
    if (it == m_toNativeId.end()) return std::nullopt;
    return it->second;
}

std::vector<std::pair<std::uint32_t, qvString>> fxAuthIdMap::Rows() const {
    std::vector<std::pair<std::uint32_t, qvString>> rows;
    rows.reserve(m_toNumber.size());
    for (const auto& [nativeId, number] : m_toNumber) rows.emplace_back(number, nativeId);
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Defined here so that names and DNs in fxAuthCache are keyed by their upper-case form.
qvString fxAuthCacheKey(qvStringView text) { return platform::ToUpperCase(text); }

}  // namespace qvx
