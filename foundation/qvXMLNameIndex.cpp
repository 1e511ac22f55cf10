#include "foundation/qvXMLNameIndex.h"

#include <algorithm>
#include <bit>
#include <random>

#include "foundation/qvXMLElement.h"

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
    m_elements = {};
    m_slots.clear();
    m_groupFirst.clear();
    m_groupBegin.clear();
    m_numbers.clear();
}

std::uint32_t qvXMLNameIndex::GroupOf(qvStringView name, std::uint32_t hash) const {
    if (m_slots.empty()) return kEmpty;
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const Slot& slot = m_slots[i];
        if (slot.group == kEmpty) return kEmpty;
        if (slot.hash == hash && EqualsNoCase(m_elements[m_groupFirst[slot.group]]->GetName(), name))
            return slot.group;
    }
}

void qvXMLNameIndex::Build(std::span<qvXMLElement* const> elements) {
    Clear();
    m_elements = elements;
    const std::size_t count = elements.size();
    if (count == 0) return;
    m_slots.resize(std::bit_ceil(2 * count));  // at most half full: probes stay short
    const std::size_t mask = m_slots.size() - 1;

    // Give each element the group of its name; a new name opens a group.
    std::vector<std::uint32_t> groupOf(count);
    for (std::uint32_t n = 0; n < count; ++n) {
        const qvString& name = elements[n]->GetName();
        const std::uint32_t hash = HashNoCase(name);
        std::size_t i = hash & mask;
        for (;; i = (i + 1) & mask) {
            Slot& slot = m_slots[i];
            if (slot.group == kEmpty) {
                slot = {hash, static_cast<std::uint32_t>(m_groupFirst.size())};
                m_groupFirst.push_back(n);
                break;
            }
            if (slot.hash == hash && EqualsNoCase(elements[m_groupFirst[slot.group]]->GetName(), name)) break;
        }
        groupOf[n] = m_slots[i].group;
    }

    // Counting sort by group; walking the elements in order keeps each group ascending.
    const std::size_t groups = m_groupFirst.size();
    m_groupBegin.assign(groups + 1, 0);
    for (std::uint32_t g : groupOf) ++m_groupBegin[g + 1];
    for (std::size_t g = 0; g < groups; ++g) m_groupBegin[g + 1] += m_groupBegin[g];
    std::vector<std::uint32_t> next(m_groupBegin.begin(), m_groupBegin.end() - 1);
    m_numbers.resize(count);
    for (std::uint32_t n = 0; n < count; ++n) m_numbers[next[groupOf[n]]++] = n;
}

qvXMLElement* qvXMLNameIndex::Find(qvStringView name, std::uint32_t first, std::uint32_t last) const {
    const std::uint32_t group = GroupOf(name, HashNoCase(name));
    if (group == kEmpty) return nullptr;
    const auto begin = m_numbers.begin() + m_groupBegin[group];
    const auto end = m_numbers.begin() + m_groupBegin[group + 1];
    const auto it = std::lower_bound(begin, end, first);
    if (it == end || *it >= last) return nullptr;
    return m_elements[*it];
}

}  // namespace qvx
