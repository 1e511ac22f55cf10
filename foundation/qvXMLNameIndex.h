#pragma once
// The name lookup of a parsed document. Elements are numbered in depth-first order, so the
// subtree of an element is the range [its number, one past its last descendant). For each name
// (ASCII case ignored) the index keeps the ascending numbers of the elements that carry it; the
// first element of that name inside any subtree is then one hash probe and one binary search away.
//
// Building hashes each distinct name once and sorts the elements by name in linear time, with a
// handful of allocations for the whole document, whatever its size.
#include <cstdint>
#include <span>
#include <vector>

#include "foundation/qvText.h"

namespace qvx {

class qvXMLNameIndex {
public:
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

    // `names` holds each distinct name of the document once (exact spelling), `elementNames` the
    // position in `names` of each element's name, elements in depth-first order. The index keeps
    // views of the names: they must stay until the next Build or Clear.
    void Build(std::span<const qvStringView> names, std::span<const std::uint32_t> elementNames);
    void Clear();

    // The number of the first element named `name` whose number lies in [first, last), or kNone.
    std::uint32_t Find(qvStringView name, std::uint32_t first, std::uint32_t last) const;

private:
    struct Slot {
        std::uint32_t hash = 0;
        std::uint32_t group = kNone;
    };

    std::uint32_t GroupOf(qvStringView name, std::uint32_t hash) const;

    std::vector<Slot> m_slots;                 // open addressing, a power of two in size
    std::vector<qvStringView> m_groupName;     // per name (case folded): one spelling of it
    std::vector<std::uint32_t> m_groupBegin;   // per name: where its numbers start in m_numbers
    std::vector<std::uint32_t> m_numbers;      // element numbers, grouped by name, ascending
};

}  // namespace qvx
