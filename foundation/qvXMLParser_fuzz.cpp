// Fuzz target: the XML document reader on any bytes. Whatever the input, the tree it leaves is
// consistent (parents and children agree, lookups find elements of the name asked for, sibling
// walks stay among siblings), and the markup of a whole tree reads back into the same shape.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "foundation/qvXMLParser.h"
#include "foundation/qvuSkinnyWide.h"

namespace {

using namespace qvx;

// A name that reads back as itself (a prefix cut at its first ":" can leave one that does not, and
// a name that still holds a ":" loses another prefix when read again).
bool IsPlainName(qvStringView name) {
    if (name.empty()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char16_t c = name[i];
        const bool letter = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_';
        const bool other = (c >= u'0' && c <= u'9') || c == u'-' || c == u'.';
        if (!letter && (i == 0 || !other)) return false;
    }
    return true;
}

// Every element below `top` in depth-first order, `top` first.
std::vector<qvXMLElement*> All(qvXMLElement* top) {
    std::vector<qvXMLElement*> out;
    std::vector<qvXMLElement*> todo{top};
    while (!todo.empty()) {
        qvXMLElement* e = todo.back();
        todo.pop_back();
        out.push_back(e);
        for (std::size_t i = e->GetChildCount(); i-- > 0;) todo.push_back(e->GetChild(i));
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const qvString text = AnsiToWide(std::string_view(reinterpret_cast<const char*>(data), size));
    qvXMLParser parser;
    const std::uint32_t code = parser.Parse(text);
    qvXMLElement& document = parser.GetDocumentElement();
    if (document.GetParent() != nullptr || document.GetChildCount() > 1) std::abort();

    const std::vector<qvXMLElement*> all = All(&document);
    bool plain = true;
    for (qvXMLElement* e : all) {
        for (std::size_t i = 0; i < e->GetChildCount(); ++i)
            if (e->GetChild(i)->GetParent() != e) std::abort();
        if (e->GetChild(e->GetChildCount()) != nullptr) std::abort();
        qvXMLElement* found = document.FindElement(e->GetName());
        if (found == nullptr || !EqualsNoCase(found->GetName(), e->GetName())) std::abort();
        if (e->FindElement(e->GetName()) != e) std::abort();
        if (qvXMLElement* next = e->FindNextSibling()) {
            if (next->GetParent() != e->GetParent() || !EqualsNoCase(next->GetName(), e->GetName())) std::abort();
        }
        (void)e->GetAttributes();
        if (e != &document && !IsPlainName(e->GetName())) plain = false;
    }

    // A whole document's markup reads back into the same names and leaf texts.
    if (code == 0 && plain && document.GetChildCount() == 1) {
        qvString markup;
        document.GetChild(0)->GetMarkup(markup);
        qvXMLParser again;
        if (again.Parse(markup) != 0) std::abort();
        const std::vector<qvXMLElement*> copy = All(&again.GetDocumentElement());
        if (copy.size() != all.size()) std::abort();
        for (std::size_t i = 0; i < all.size(); ++i) {
            if (copy[i]->GetName() != all[i]->GetName()) std::abort();
            // Leaves keep their texts (the top element's own markup is its tags and its children's).
            if (i > 1 && all[i]->GetChildCount() == 0 && copy[i]->GetTextBytes() != all[i]->GetTextBytes())
                std::abort();
        }
    }
    return 0;
}
