#include "foundation/qvXMLParser.h"

#include <memory>
#include <string>

#include "foundation/qvDebugTrace.h"
#include "foundation/qvuSkinnyWide.h"
#include "platform/XmlTokenizer.h"

namespace qvx {
namespace {

// The tokenizer's bytes, one character per byte (no UTF-8 decoding: the system's texts are ASCII,
// and percent-encoded values carry anything else).
void AppendBytes(qvString& out, std::string_view bytes) {
    const std::size_t at = out.size();
    out.resize(at + bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i)
        out[at + i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[i]));
}

qvString Bytes(std::string_view bytes) {
    qvString out;
    AppendBytes(out, bytes);
    return out;
}

// Makes room for one more item, so that the push_back that follows cannot throw.
template <class T>
void RoomForOne(std::vector<T>& v) {
    if (v.size() == v.capacity()) v.reserve(v.capacity() < 8 ? 8 : 2 * v.capacity());
}

}  // namespace

// Turns the tokenizer's events into the tree. Each start tag either becomes a whole element of the
// tree (owned by its parent, numbered, on the stack) or leaves everything as it was.
class qvXMLParser::Builder final : public platform::XmlReceiver {
public:
    explicit Builder(qvXMLParser& parser) : m_parser(parser) {
        m_stack.reserve(10);
        m_stack.push_back(&parser.m_document);
    }

    void OnStartElement(std::string_view name, std::span<const char* const> attributes) override {
        qvXMLElement* parent = m_stack.back();
        auto element = std::make_unique<qvXMLElement>();
        if (const auto colon = name.find(':'); colon != std::string_view::npos) name.remove_prefix(colon + 1);
        element->m_strName = Bytes(name);
        element->m_attributes.reserve(attributes.size());
        for (const char* item : attributes) element->m_attributes.push_back(Bytes(item));
        element->m_pParent = parent;
        element->m_pIndex = &m_parser.m_index;
        element->m_nOrder = static_cast<std::uint32_t>(m_parser.m_elements.size());
        element->m_nSibling = static_cast<std::uint32_t>(parent->m_children.size());

        RoomForOne(parent->m_children);
        RoomForOne(m_parser.m_elements);
        RoomForOne(m_stack);
        qvXMLElement* raw = element.get();
        parent->m_children.push_back(std::move(element));
        m_parser.m_elements.push_back(raw);
        m_stack.push_back(raw);
    }

    void OnEndElement() override {
        if (m_stack.size() > 1) m_stack.pop_back();
    }

    void OnCharacterData(std::string_view data) override { AppendBytes(m_stack.back()->m_strText, data); }

private:
    qvXMLParser& m_parser;
    std::vector<qvXMLElement*> m_stack;  // the open elements, the document element at the bottom
};

qvXMLParser::qvXMLParser() {
    m_document.m_pIndex = &m_index;
    Reset();
}

qvXMLParser::~qvXMLParser() = default;

void qvXMLParser::Reset() {
    m_index.Clear();
    m_document.DeleteChildren();
    m_document.m_nEnd = 1;
    m_elements.assign(1, &m_document);  // never allocates after the constructor's call
}

std::uint32_t qvXMLParser::Parse(qvStringView text) {
    return qvGuarded(
        [&] {
            qvAutoLock lock(m_csErrorHandler);
            Reset();
            platform::XmlTokenizeResult result;
            {
                const std::string bytes = WideToAnsi(text);
                Builder builder(*this);
                result = platform::TokenizeXml(bytes, builder);
            }
            // Each element's range ends after its last descendant; children come after their
            // parent, so one backward pass settles every range, closed or not.
            for (auto it = m_elements.rbegin(); it != m_elements.rend(); ++it) {
                qvXMLElement& e = **it;
                e.m_nEnd = e.m_children.empty() ? e.m_nOrder + 1 : e.m_children.back()->m_nEnd;
            }
            m_index.Build(m_elements);
            if (result.code != platform::kXmlErrorNone &&
                result.code != platform::kXmlErrorJunkAfterDocElement)
                QVSetError(QVERR_XML_PARSE, result.code, WidenAscii(result.text));
            return QVGetLastError();
        },
        [&] {
            // Out of memory outside the tokenizer: the tree is not whole, so say so.
            qvAutoLock lock(m_csErrorHandler);
            Reset();
            return QVSetError(QVERR_XML_PARSE, platform::kXmlErrorNoMemory, u"out of memory");
        });
}

std::uint32_t qvXMLParser::FindElement(qvStringView name, qvXMLElement** out) {
    qvAutoLock lock(m_csErrorHandler);
    if (out == nullptr) return QVSetError(QVERR_INVALID_ARGUMENT, 0);
    *out = m_document.FindInSubtree(name);
    return QVGetLastError();
}

qvXMLElement* qvXMLParser::FindElement(qvStringView name) {
    qvXMLElement* found = nullptr;
    FindElement(name, &found);
    return found;
}

std::uint32_t qvXMLParser::FindNextSibling(qvXMLElement** element) {
    qvAutoLock lock(m_csErrorHandler);
    if (element == nullptr) return QVSetError(QVERR_INVALID_ARGUMENT, 0);
    if (*element != nullptr) *element = (*element)->FindNextSibling();
    return QVGetLastError();
}

}  // namespace qvx
