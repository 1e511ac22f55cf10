#pragma once
// The XML document reader: turns an XML text into a tree of qvXMLElement under a document element
// (an element with an empty name whose children are the top-level elements) and answers lookups
// by element name, ASCII case ignored.
//
// Lookups of the first element of a name in depth-first order go through an index built with the
// tree, so looking up every key of a parameter list costs a hash probe per key rather than a walk
// of the tree.
#include <cstdint>
#include <vector>

#include "foundation/qvErrorHandler.h"
#include "foundation/qvXMLElement.h"
#include "foundation/qvXMLTree.h"

namespace qvx {

class qvXMLParser : public qvErrorHandler {
public:
    qvXMLParser();
    ~qvXMLParser() override;

    // Builds the tree from `text` (taken to 8-bit with the ANSI code page piece by piece, then
    // read as UTF-8 unless the document declares another encoding). Malformed text sets 1180 with
    // expat's error number and text as sub-error, and the part of the tree built before the error
    // stays. Text after the first top-level element is ignored. Returns the current error code.
    // Elements of the previous document are gone afterwards.
    std::uint32_t Parse(qvStringView text);

    // Depth-first search from the document element; see qvXMLElement::FindElement.
    std::uint32_t FindElement(qvStringView name, qvXMLElement** out);
    qvXMLElement* FindElement(qvStringView name);

    // Replaces *element with its next later sibling of the same name, or null. Returns 1000 (and
    // sets it) when `element` is null, otherwise the current error code.
    std::uint32_t FindNextSibling(qvXMLElement** element);

    qvXMLElement& GetDocumentElement() { return m_tree.Element(0); }

private:
    class Builder;

    qvXMLTree m_tree;
};

}  // namespace qvx
