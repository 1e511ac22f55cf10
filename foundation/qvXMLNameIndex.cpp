#include "foundation/qvXMLNameIndex.h"

#include <algorithm>
#include <bit>
#include <random>

namespace qvx {
namespace {

// A start value drawn once per process: names that a peer picked to collide in one process's
// table (and make building it quadratic) do not collide in another's.
std::uint32_t ProcessSeed() {
    static const std::uint32_t seed = [] {
        std::random_device device;
        return static_cast<std::uint32_t>(device());
    }();
    return seed;
}

// FNV-1a over the ASCII-lower-cased UTF-16 units from the process's start value, its bits mixed
// so that the low ones the table uses depend on every unit.
std::uint32_t HashNoCase(qvStringView name) {
    std::uint32_t h = 2166136261u ^ ProcessSeed();
    for (char16_t c : name) {
        h = (h ^ AsciiLower(c)) * 16777619u;
    }
    h ^= h >> 16;
    h *= 0x45d9f3bu;
    h ^= h >> 16;
    return h;
}

}  // namespace

void qvXMLNameIndex::Clear() {
    m_slots.clear();
    m_groupName.clear();
    m_groupBegin.clear();
    m_numbers.clear();
}

std::uint32_t qvXMLNameIndex::GroupOf(qvStringView name, std::uint32_t hash) const {
    if (m_slots.empty()) return kNone;
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const Slot& slot = m_slots[i];
        if (slot.group == kNone) return kNone;
        if (slot.hash == hash && EqualsNoCase(m_groupName[slot.group], name)) return slot.group;
    }
}

void qvXMLNameIndex::Build(std::span<const qvStringView> names, std::span<const std::uint32_t> elementNames) {
    Clear();
    const std::size_t count = elementNames.size();
    if (count == 0 || names.empty()) return;
    m_slots.resize(std::bit_ceil(2 * names.size()));  // at most half full: probes stay short
    const std::size_t mask = m_slots.size() - 1;

    // Give each distinct name the group of its case-folded form; a new form opens a group.
    std::vector<std::uint32_t> groupOfName(names.size());
    for (std::size_t id = 0; id < names.size(); ++id) {
        const qvStringView name = names[id];
        const std::uint32_t hash = HashNoCase(name);
        std::size_t i = hash & mask;
        for (;; i = (i + 1) & mask) {
            Slot& slot = m_slots[i];
            if (slot.group == kNone) {
                slot = {hash, static_cast<std::uint32_t>(m_groupName.size())};
                m_groupName.push_back(name);
                break;
            }
            if (slot.hash == hash && EqualsNoCase(m_groupName[slot.group], name)) break;
        }
        groupOfName[id] = m_slots[i].group;
    }

    // Counting sort of the elements by group; walking them in order keeps each group ascending.
    const std::size_t groups = m_groupName.size();
    m_groupBegin.assign(groups + 1, 0);
    for (std::uint32_t id : elementNames) ++m_groupBegin[groupOfName[id] + 1];
    for (std::size_t g = 0; g < groups; ++g) m_groupBegin[g + 1] += m_groupBegin[g];
    std::vector<std::uint32_t> next(m_groupBegin.begin(), m_groupBegin.end() - 1);
    m_numbers.resize(count);
    for (std::uint32_t n = 0; n < count; ++n) m_numbers[next[groupOfName[elementNames[n]]]++] = n;
}

std::uint32_t qvXMLNameIndex::Find(qvStringView name, std::uint32_t first, std::uint32_t last) const {
    const std::uint32_t group = GroupOf(name, HashNoCase(name));
    if (group == kNone) return kNone;
    const auto begin = m_numbers.begin() + m_groupBegin[group];
    const auto end = m_numbers.begin() + m_groupBegin[group + 1];
    const auto it = std::lower_bound(begin, end, first);
    if (it == end || *it >= last) return kNone;
    return *it;
}

}  // namespace qvx
