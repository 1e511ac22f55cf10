#pragma once
// One element of a parsed XML document: its local name, the character data directly inside it,
// its attributes, its children (in document order) and its parent. Trees are built by
// qvXMLParser and are read-only afterwards.
//
// An element is a small record inside its document's storage (qvXMLTree): numbers that place it in
// the document, and where its name and text lie in the document's shared buffers. It owns no
// memory of its own, so a tree of a million elements costs a few tens of bytes per element
// besides the texts, and nothing walks the tree recursively (lookups and markup are loops).
// Elements stay valid until their parser reads another document or is deleted.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "foundation/qvText.h"

namespace qvx {

class qvXMLTree;

// An element's name: a view into its document's name table that also converts to a string, so
// that callers may keep it either way.
class qvXMLName : public qvStringView {
public:
    qvXMLName() = default;
    qvXMLName(qvStringView name) : qvStringView(name) {}  // NOLINT: a view is a name
    operator qvString() const { return qvString(data(), size()); }  // NOLINT: copies on request
};

class qvXMLElement {
public:
    // An element that no parser made: no name, no text, no children and no parent.
    qvXMLElement() = default;
    qvXMLElement(const qvXMLElement&) = delete;
    qvXMLElement& operator=(const qvXMLElement&) = delete;

    qvXMLName GetName() const;
    // The character data directly inside the element, one character per byte the tokenizer
    // handed over (see qvXMLParser).
    qvString GetText() const;
    // The same characters as bytes, without a copy.
    std::string_view GetTextBytes() const;
    // Name, value, name, value ... in document order.
    std::vector<qvString> GetAttributes() const;
    std::size_t GetChildCount() const { return m_nChildCount; }
    qvXMLElement* GetChild(std::size_t index) const;  // null when out of range
    qvXMLElement* GetParent() const;

    // The first element in depth-first order, starting with this element itself, whose name
    // equals `name` ignoring ASCII case; null when there is none (not an error). Returns 1000 when
    // `out` is null, otherwise 0.
    std::uint32_t FindElement(qvStringView name, qvXMLElement** out) const;
    qvXMLElement* FindElement(qvStringView name) const;

    // The first later child of this element's parent with the same name (ASCII case ignored), or
    // null. Returns 1000 when `out` is null, otherwise 0.
    std::uint32_t FindNextSibling(qvXMLElement** out) const;
    qvXMLElement* FindNextSibling() const;

    // "<name>", the markup of the children, "</name>". `out` is left as it was when memory runs
    // out.
    qvString& GetMarkup(qvString& out) const;
    // Appends the markup of the children: each child as "<name>", its text when it has no
    // children or else its children's markup, "</name>". Attributes are not written (nor is the
    // text of an element that has children); text is escaped so that a reader gets it back
    // unchanged ("&", "<", ">", TAB and CR as references).
    qvString& AppendChildrenMarkup(qvString& out) const;

    // Appends the names of the direct children.
    std::vector<qvString>& GetChildNames(std::vector<qvString>& out) const;

private:
    friend class qvXMLTree;  // builds and places the elements

    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

    qvXMLElement* FindInSubtree(qvStringView name) const;

    const qvXMLTree* m_pTree = nullptr;  // null for an element that no parser made
    std::size_t m_nTextOffset = 0;       // in the tree's text bytes
    std::size_t m_nTextLength = 0;
    // Place in the document: this element's number in depth-first order, one past the number of
    // its last descendant, its parent's number, where its children's numbers start in the tree's
    // child list and how many there are.
    std::uint32_t m_nOrder = 0;
    std::uint32_t m_nEnd = 1;
    std::uint32_t m_nParent = kNone;
    std::uint32_t m_nFirstChild = 0;
    std::uint32_t m_nChildCount = 0;
    std::uint32_t m_nName = 0;  // in the tree's name table
    std::uint32_t m_nFirstAttribute = 0;
    std::uint32_t m_nAttributeCount = 0;
};

}  // namespace qvx
