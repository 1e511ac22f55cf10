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
    if (nativeId.empty()) return carried;
    const qvString key(nativeId);
    if (auto it = m_toNumber.find(key); it != m_toNumber.end() && it->second != 0) {
        if (carried != 0 && carried != it->second) mismatch = it->second;
        return it->second;
    }
    std::uint32_t number = carried;
    if (number == 0 || m_toNativeId.contains(number)) {
        const std::uint32_t start =
            std::max(carried != 0 ? carried : kFirstNumberBase, m_dwLargest);
        if (start == std::numeric_limits<std::uint32_t>::max()) return 0;
        number = start + 1;
    }
    m_toNumber[key] = number;
    m_toNativeId[number] = key;
    m_dwLargest = std::max(m_dwLargest, number);
    m_bChanged = true;
    return number;
}

void fxAuthIdMap::Load(std::uint32_t number, qvStringView nativeId) {
    const qvString key(nativeId);
    m_toNumber[key] = number;
    m_toNativeId.try_emplace(number, key);
    m_dwLargest = std::max(m_dwLargest, number);
}

void fxAuthIdMap::Clear() {
    m_toNumber.clear();
    m_toNativeId.clear();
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

qvString fxAuthCacheKey(qvStringView text) { return platform::ToUpperCase(text); }

}  // namespace qvx
