#pragma once
// The storage of one parsed XML document, built in a handful of large allocations however many
// elements it has:
//  - the elements, numbered in depth-first order (the document element is number 0), in blocks
//    of a fixed size that never move once made;
//  - every element's text, one byte per character, in one buffer ("text bytes"); the text of
//    an element is one stretch of it;
//  - each distinct element name once, in one wide buffer, found again through a hash table;
//  - the children of every element as one list of numbers, each element's children side by
//    side;
//  - the attributes, their texts in a buffer of their own;
//  - the name index that answers lookups by name.
// Elements refer to all of these by number and offset, never by pointer, so that the buffers can
// grow while the document is read.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/qvText.h"
#include "foundation/qvXMLElement.h"
#include "foundation/qvXMLNameIndex.h"

namespace qvx {

class qvXMLTree {
public:
    qvXMLTree();
    ~qvXMLTree();
    qvXMLTree(const qvXMLTree&) = delete;
    qvXMLTree& operator=(const qvXMLTree&) = delete;

    // Back to the document element alone, with its memory given back. `expectedTextBytes` is what
    // the next document's texts may take; room for it is set aside without being touched (so it
    // costs address space, not memory, until it is used).
    void Clear(std::size_t expectedTextBytes = 0);

    std::uint32_t Count() const { return m_nCount; }
    qvXMLElement& Element(std::uint32_t number) const {
        return m_blocks[number >> kBlockBits][number & (kBlockSize - 1)];
    }

    // ---- Building, in document order. Each call either does all it says or changes nothing
    // (it throws std::bad_alloc when memory runs out).

    // A new last child of `parent` named `name`, with `attributes` (name, value, ...) as the
    // tokenizer handed them over; returns its number.
    std::uint32_t AddElement(std::uint32_t parent, std::string_view name, std::span<const char* const> attributes);
    // Closes an element: its subtree ends with the elements added so far.
    void EndElement(std::uint32_t number) { Element(number).m_nEnd = m_nCount; }
    // Appends character data to an element's text.
    void AddText(std::uint32_t number, std::string_view bytes);
    // Completes the tree after the last event: closes the elements left open (`open`, as an
    // error leaves them), gathers texts that other text interrupted, lists the children and
    // builds the name index. Afterwards the tree is read-only.
    void Finish(std::span<const std::uint32_t> open);

    // ---- Reading (for the elements).
    qvStringView Name(std::uint32_t id) const {
        const NameRange& r = m_nameRanges[id];
        return {m_names.data() + r.offset, r.length};
    }
    std::string_view TextBytes(std::size_t offset, std::size_t length) const { return {m_text.data() + offset, length}; }
    std::string_view AttributeBytes(std::uint32_t slot) const {
        const TextRange& r = m_attributes[slot];
        return {m_attributeText.data() + r.offset, r.length};
    }
    std::uint32_t Child(std::uint32_t slot) const { return m_children[slot]; }
    const qvXMLNameIndex& Index() const { return m_index; }

private:
    static constexpr unsigned kBlockBits = 10;
    static constexpr std::uint32_t kBlockSize = 1u << kBlockBits;
    static constexpr std::size_t kMixed = ~std::size_t{0};  // an element whose text is in pieces

    struct NameRange {
        std::uint32_t offset;
        std::uint32_t length;
        std::uint32_t hash;  // in the name table
    };
    struct TextRange {
        std::size_t offset;
        std::size_t length;
    };
    struct Piece {  // a stretch of the text of an element whose text another text interrupted
        std::uint32_t element;
        std::size_t offset;
        std::size_t length;
    };
    struct BlockDeleter {
        void operator()(qvXMLElement* block) const;
    };

    std::uint32_t InternName(std::string_view name);
    void GrowNameTable();
    void GatherPieces();
    void ListChildren();

    std::vector<std::unique_ptr<qvXMLElement[], BlockDeleter>> m_blocks;
    std::uint32_t m_nCount = 0;

    std::string m_text;
    std::vector<Piece> m_pieces;

    std::vector<char16_t> m_names;
    std::vector<NameRange> m_nameRanges;
    std::vector<std::uint32_t> m_nameTable;  // open addressing: name id + 1, 0 when empty

    std::vector<std::uint32_t> m_children;
    std::string m_attributeText;
    std::vector<TextRange> m_attributes;

    qvXMLNameIndex m_index;
};

}  // namespace qvx
