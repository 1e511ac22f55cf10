#include "foundation/qvXMLElement.h"

#include <algorithm>
#include <new>

#include "foundation/qvErrorHandler.h"
#include "foundation/qvXMLTree.h"

namespace qvx {
namespace {

void Widen(qvString& out, std::string_view bytes) {
    const std::size_t at = out.size();
    out.resize(at + bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i)
        out[at + i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[i]));
}

// The reference a character of text is written as in markup, or null when it is written as it
// is: the characters that would end the text or change it, a TAB too (so that markup handed on in
// a tab-separated reply stays one field) and a CR (which a reader would turn into a line feed).
const char16_t* Escape(unsigned char c) {
    switch (c) {
        case '&': return u"&amp;";
        case '<': return u"&lt;";
        case '>': return u"&gt;";
        case '\t': return u"&#9;";
        case '\r': return u"&#13;";
        default: return nullptr;
    }
}

std::size_t EscapedSize(std::string_view text) {
    std::size_t size = text.size();
    for (char c : text)
        if (const char16_t* reference = Escape(static_cast<unsigned char>(c)))
            size += std::char_traits<char16_t>::length(reference) - 1;
    return size;
}

void AppendEscaped(qvString& out, std::string_view text) {
    std::size_t from = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (const char16_t* reference = Escape(static_cast<unsigned char>(text[i]))) {
            Widen(out, text.substr(from, i - from));
            out += reference;
            from = i + 1;
        }
    }
    Widen(out, text.substr(from));
}

}  // namespace

qvXMLName qvXMLElement::GetName() const { return m_pTree ? m_pTree->Name(m_nName) : qvStringView{}; }

std::string_view qvXMLElement::GetTextBytes() const {
    return m_pTree ? m_pTree->TextBytes(m_nTextOffset, m_nTextLength) : std::string_view{};
}

qvString qvXMLElement::GetText() const {
    qvString text;
    Widen(text, GetTextBytes());
    return text;
}

std::vector<qvString> qvXMLElement::GetAttributes() const {
    std::vector<qvString> out(m_nAttributeCount);
    for (std::uint32_t i = 0; i < m_nAttributeCount; ++i) Widen(out[i], m_pTree->AttributeBytes(m_nFirstAttribute + i));
    return out;
}

qvXMLElement* qvXMLElement::GetChild(std::size_t index) const {
    if (index >= m_nChildCount) return nullptr;
    return &m_pTree->Element(m_pTree->Child(m_nFirstChild + static_cast<std::uint32_t>(index)));
}

qvXMLElement* qvXMLElement::GetParent() const {
    return m_nParent == kNone ? nullptr : &m_pTree->Element(m_nParent);
}

qvXMLElement* qvXMLElement::FindInSubtree(qvStringView name) const {
    if (m_pTree == nullptr) {
        // An element that no parser made has no children.
        return name.empty() ? const_cast<qvXMLElement*>(this) : nullptr;
    }
    const std::uint32_t found = m_pTree->Index().Find(name, m_nOrder, m_nEnd);
    return found == qvXMLNameIndex::kNone ? nullptr : &m_pTree->Element(found);
}

std::uint32_t qvXMLElement::FindElement(qvStringView name, qvXMLElement** out) const {
    if (out == nullptr) return QVERR_INVALID_ARGUMENT;
    *out = FindInSubtree(name);
    return 0;
}

qvXMLElement* qvXMLElement::FindElement(qvStringView name) const { return FindInSubtree(name); }

std::uint32_t qvXMLElement::FindNextSibling(qvXMLElement** out) const {
    if (out == nullptr) return QVERR_INVALID_ARGUMENT;
    *out = FindNextSibling();
    return 0;
}

qvXMLElement* qvXMLElement::FindNextSibling() const {
    // Without a parent the element looks among its own children, where it never is. The later
    // siblings follow one another in depth-first order, each where the one before it ends.
    if (m_nParent == kNone) return nullptr;
    const qvXMLElement& parent = m_pTree->Element(m_nParent);
    const qvStringView name = GetName();
    for (std::uint32_t at = m_nEnd; at < parent.m_nEnd;) {
        qvXMLElement& sibling = m_pTree->Element(at);
        if (sibling.m_nName == m_nName || EqualsNoCase(sibling.GetName(), name)) return &sibling;
        at = sibling.m_nEnd;
    }
    return nullptr;
}

qvString& qvXMLElement::AppendChildrenMarkup(qvString& out) const {
    if (m_pTree == nullptr) return out;
    // The subtree is the numbers after this element up to its end, in document order; a stack of
    // the open elements says when to close them. The first pass measures, the second writes into
    // room made once.
    std::vector<std::uint32_t> open;
    const auto walk = [&](auto&& openTag, auto&& leaf, auto&& closeTag) {
        open.clear();
        for (std::uint32_t n = m_nOrder + 1; n < m_nEnd; ++n) {
            while (!open.empty() && n >= m_pTree->Element(open.back()).m_nEnd) {
                closeTag(m_pTree->Element(open.back()));
                open.pop_back();
            }
            const qvXMLElement& e = m_pTree->Element(n);
            openTag(e);
            if (e.m_nChildCount == 0) {
                leaf(e);
                closeTag(e);
            } else {
                open.push_back(n);
            }
        }
        for (; !open.empty(); open.pop_back()) closeTag(m_pTree->Element(open.back()));
    };

    std::size_t size = 0;
    walk([&](const qvXMLElement& e) { size += e.GetName().size() + 2; },
         [&](const qvXMLElement& e) { size += EscapedSize(e.GetTextBytes()); },
         [&](const qvXMLElement& e) { size += e.GetName().size() + 3; });
    out.reserve(out.size() + size + GetName().size() + 3);  // and this element's end tag, which callers add
    walk(
        [&](const qvXMLElement& e) {
            out += u'<';
            out += e.GetName();
            out += u'>';
        },
        [&](const qvXMLElement& e) { AppendEscaped(out, e.GetTextBytes()); },
        [&](const qvXMLElement& e) {
            out += u"</";
            out += e.GetName();
            out += u'>';
        });
    return out;
}

qvString& qvXMLElement::GetMarkup(qvString& out) const {
    try {
        qvString markup = u"<";
        markup += GetName();
        markup += u'>';
        AppendChildrenMarkup(markup);
        markup += u"</";
        markup += GetName();
        markup += u'>';
        out = std::move(markup);
    } catch (const std::bad_alloc&) {
        // Out of memory: `out` stays as it was.
    }
    return out;
}

std::vector<qvString>& qvXMLElement::GetChildNames(std::vector<qvString>& out) const {
    try {
        for (std::size_t i = 0; i < m_nChildCount; ++i) out.emplace_back(GetChild(i)->GetName());
    } catch (const std::bad_alloc&) {
        // Out of memory: the names so far stay.
    }
    return out;
}

}  // namespace qvx
