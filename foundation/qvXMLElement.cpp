#include "foundation/qvXMLElement.h"

#include <utility>

#include "foundation/qvDebugTrace.h"
#include "foundation/qvXMLNameIndex.h"

namespace qvx {

qvXMLElement::qvXMLElement() = default;

qvXMLElement::~qvXMLElement() { DeleteChildren(); }

void qvXMLElement::DeleteChildren() {
    // Deletes the subtree bottom-up with a loop: go down to a leaf, delete it, go back up to its
    // parent. Every element deleted has no children left, so its destructor does not recurse, and
    // nothing is allocated on the way.
    qvXMLElement* element = this;
    while (true) {
        if (!element->m_children.empty()) {
            element = element->m_children.back().get();
            continue;
        }
        if (element == this) break;
        qvXMLElement* parent = element->m_pParent;
        parent->m_children.pop_back();  // deletes `element`
        element = parent;
    }
}

qvXMLElement* qvXMLElement::GetChild(std::size_t index) const {
    return index < m_children.size() ? m_children[index].get() : nullptr;
}

qvXMLElement* qvXMLElement::FindInSubtree(qvStringView name) const {
    if (m_pIndex) return m_pIndex->Find(name, m_nOrder, m_nEnd);
    // An element that no parser made has no children.
    return EqualsNoCase(m_strName, name) ? const_cast<qvXMLElement*>(this) : nullptr;
}

std::uint32_t qvXMLElement::FindElement(qvStringView name, qvXMLElement** out) {
    return qvGuarded(
        [&] {
            if (out == nullptr) return QVSetError(QVERR_INVALID_ARGUMENT, 0);
            *out = FindInSubtree(name);
            return QVGetLastError();
        },
        [&] { return QVGetLastError(); });
}

qvXMLElement* qvXMLElement::FindElement(qvStringView name) {
    // The lookup allocates nothing and cannot fail, so it needs neither the guard nor the error.
    return FindInSubtree(name);
}

std::uint32_t qvXMLElement::FindNextSibling(qvXMLElement** out) {
    return qvGuarded(
        [&] {
            if (out == nullptr) return QVSetError(QVERR_INVALID_ARGUMENT, 0);
            *out = nullptr;
            // Without a parent the element looks among its own children, where it never is.
            if (m_pParent == nullptr) return QVGetLastError();
            const auto& siblings = m_pParent->m_children;
            for (std::size_t i = std::size_t{m_nSibling} + 1; i < siblings.size(); ++i) {
                if (EqualsNoCase(siblings[i]->m_strName, m_strName)) {
                    *out = siblings[i].get();
                    break;
                }
            }
            return QVGetLastError();
        },
        [&] { return QVGetLastError(); });
}

qvXMLElement* qvXMLElement::FindNextSibling() {
    qvXMLElement* found = nullptr;
    FindNextSibling(&found);
    return found;
}

namespace {

void AppendTag(qvString& out, qvStringView prefix, const qvString& name) {
    out += prefix;
    out += name;
    out += u'>';
}

// Text as markup reads it back: the characters that would end it or change it are written as
// references (a TAB too, so that markup handed on in a tab-separated reply stays one field, and a
// CR, which a reader would turn into a line feed).
void AppendEscapedText(qvString& out, const qvString& text) {
    for (char16_t c : text) {
        switch (c) {
            case u'&': out += u"&amp;"; break;
            case u'<': out += u"&lt;"; break;
            case u'>': out += u"&gt;"; break;
            case u'\t': out += u"&#9;"; break;
            case u'\r': out += u"&#13;"; break;
            default: out += c;
        }
    }
}

}  // namespace

qvString& qvXMLElement::AppendChildrenMarkup(qvString& out) const {
    // The walk keeps, for each open element, the index of its next child.
    std::vector<std::pair<const qvXMLElement*, std::size_t>> open_elements;
    open_elements.emplace_back(this, 0);
    while (true) {
        auto& [element, next] = open_elements.back();
        if (next == element->m_children.size()) {
            open_elements.pop_back();
            if (open_elements.empty()) break;
            AppendTag(out, u"</", element->m_strName);
            continue;
        }
        const qvXMLElement& child = *element->m_children[next++];
        AppendTag(out, u"<", child.m_strName);
        if (child.m_children.empty()) {
            AppendEscapedText(out, child.m_strText);
            AppendTag(out, u"</", child.m_strName);
        } else {
            open_elements.emplace_back(&child, 0);
        }
    }
    return out;
}

qvString& qvXMLElement::GetMarkup(qvString& out) {
    return qvGuarded(
        [&]() -> qvString& {
            qvString markup;
            AppendTag(markup, u"<", m_strName);
            AppendChildrenMarkup(markup);
            AppendTag(markup, u"</", m_strName);
            out = std::move(markup);
            return out;
        },
        [&]() -> qvString& { return out; });
}

std::vector<qvString>& qvXMLElement::GetChildNames(std::vector<qvString>& out) {
    return qvGuarded(
        [&]() -> std::vector<qvString>& {
            for (const auto& child : m_children) out.push_back(child->m_strName);
            return out;
        },
        [&]() -> std::vector<qvString>& { return out; });
}

}  // namespace qvx
