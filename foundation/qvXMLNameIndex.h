#pragma once
// The name lookup of a parsed document. Elements are numbered in depth-first order, so the
// subtree of an element is the range [its number, one past its last descendant). For each name
// (ASCII case ignored) the index keeps the ascending numbers of the elements that carry it; the
// first element of that name inside any subtree is then one hash probe and one binary search away.
//
// Building takes a handful of allocations for the whole document, whatever its size.
#include <cstdint>
#include <span>
#include <vector>

#include "foundation/qvText.h"

namespace qvx {

class qvXMLElement;

class qvXMLNameIndex {
public:
    // `elements` in depth-first order; the index refers to it until the next Build or Clear.
    void Build(std::span<qvXMLElement* const> elements);
    void Clear();

    // The first element named `name` whose number lies in [first, last), or null.
    qvXMLElement* Find(qvStringView name, std::uint32_t first, std::uint32_t last) const;

private:
    static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;
    struct Slot {
        std::uint32_t hash = 0;
        std::uint32_t group = kEmpty;
    };

    std::uint32_t GroupOf(qvStringView name, std::uint32_t hash) const;

    std::span<qvXMLElement* const> m_elements;
    std::vector<Slot> m_slots;                 // open addressing, a power of two in size
    std::vector<std::uint32_t> m_groupFirst;   // per name: the number of its first element
    std::vector<std::uint32_t> m_groupBegin;   // per name: where its numbers start in m_numbers
    std::vector<std::uint32_t> m_numbers;      // element numbers, grouped by name, ascending
};

}  // namespace qvx
