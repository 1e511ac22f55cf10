#pragma once
// One element of a parsed XML document: its local name, the character data directly inside it,
// its attributes, its children (owned, in document order) and its parent. Trees are built by
// qvXMLParser and are read-only afterwards.
//
// Every operation walks the tree with loops, never with recursion, so a document nested
// arbitrarily deep cannot exhaust the stack (lookups, markup and destruction alike).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/qvErrorHandler.h"

namespace qvx {

class qvXMLNameIndex;

class qvXMLElement : public qvErrorHandler {
public:
    qvXMLElement();
    ~qvXMLElement() override;  // deletes the children first, without recursion

    const qvString& GetName() const { return m_strName; }
    const qvString& GetText() const { return m_strText; }
    // Name, value, name, value ... in document order.
    const std::vector<qvString>& GetAttributes() const { return m_attributes; }
    std::size_t GetChildCount() const { return m_children.size(); }
    qvXMLElement* GetChild(std::size_t index) const;  // null when out of range
    qvXMLElement* GetParent() const { return m_pParent; }

    // The first element in depth-first order, starting with this element itself, whose name
    // equals `name` ignoring ASCII case; null when there is none (not an error). Returns 1000 (and
    // sets it) when `out` is null, otherwise the current error code.
    std::uint32_t FindElement(qvStringView name, qvXMLElement** out);
    qvXMLElement* FindElement(qvStringView name);

    // The first later child of this element's parent with the same name (ASCII case ignored), or
    // null. Returns 1000 (and sets it) when `out` is null, otherwise the current error code.
    std::uint32_t FindNextSibling(qvXMLElement** out);
    qvXMLElement* FindNextSibling();

    // "<name>", the markup of the children, "</name>".
    qvString& GetMarkup(qvString& out);
    // Appends the markup of the children: each child as "<name>", its text when it has no
    // children or else its children's markup, "</name>". Attributes are not written (nor is the
    // text of an element that has children); text is escaped so that a reader gets it back
    // unchanged ("&", "<", ">", TAB and CR as references).
    qvString& AppendChildrenMarkup(qvString& out) const;

    // Appends the names of the direct children.
    std::vector<qvString>& GetChildNames(std::vector<qvString>& out);

private:
    friend class qvXMLParser;  // builds the tree

    void DeleteChildren();
    qvXMLElement* FindInSubtree(qvStringView name) const;

    qvString m_strName;
    qvString m_strText;
    std::vector<qvString> m_attributes;
    std::vector<std::unique_ptr<qvXMLElement>> m_children;
    qvXMLElement* m_pParent = nullptr;

    // Place in the document: this element's position in depth-first order, one past the position
    // of its last descendant, its position among its parent's children, and the document's name
    // index (null for an element that no parser made).
    std::uint32_t m_nOrder = 0;
    std::uint32_t m_nEnd = 1;
    std::uint32_t m_nSibling = 0;
    const qvXMLNameIndex* m_pIndex = nullptr;
};

}  // namespace qvx
