#include "foundation/qvXMLParser.h"

#include <algorithm>
#include <string>

#include "foundation/qvDebugTrace.h"
#include "foundation/qvuSkinnyWide.h"
#include "platform/XmlTokenizer.h"

namespace qvx {
namespace {

// The wide text goes to the tokenizer in pieces of this many characters, so its 8-bit form is
// never held whole.
constexpr std::size_t kPieceChars = std::size_t{1} << 20;

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }

}  // namespace

// Turns the tokenizer's events into the tree: names, texts and attributes go to the tree as the
// tokenizer's bytes, one character per byte (no UTF-8 decoding: the system's texts are ASCII, and
// percent-encoded values carry anything else).
class qvXMLParser::Builder final : public platform::XmlReceiver {
public:
    explicit Builder(qvXMLTree& tree) : m_tree(tree) {
        m_stack.reserve(16);
        m_stack.push_back(0);
    }

    void OnStartElement(std::string_view name, std::span<const char* const> attributes) override {
        if (const auto colon = name.find(':'); colon != std::string_view::npos) name.remove_prefix(colon + 1);
        if (m_stack.size() == m_stack.capacity()) m_stack.reserve(2 * m_stack.capacity());
        m_stack.push_back(m_tree.AddElement(m_stack.back(), name, attributes));
    }

    void OnEndElement() override {
        if (m_stack.size() <= 1) return;
        m_tree.EndElement(m_stack.back());
        m_stack.pop_back();
    }

    void OnCharacterData(std::string_view data) override { m_tree.AddText(m_stack.back(), data); }

    // The elements still open, the document element first.
    std::span<const std::uint32_t> Open() const { return m_stack; }

private:
    qvXMLTree& m_tree;
    std::vector<std::uint32_t> m_stack;  // the open elements, the document element at the bottom
};

qvXMLParser::qvXMLParser() = default;

qvXMLParser::~qvXMLParser() = default;

std::uint32_t qvXMLParser::Parse(qvStringView text) {
    return qvGuarded(
        [&] {
            qvAutoLock lock(m_csErrorHandler);
            m_tree.Clear(text.size());
            platform::XmlTokenizeResult result;
            {
                Builder builder(m_tree);
                platform::XmlTokenizer tokenizer(builder);
                bool going = true;
                do {
                    std::size_t piece = std::min(text.size(), kPieceChars);
                    // A surrogate pair stays in one piece, so that it converts as one character.
                    if (piece < text.size() && piece > 1 && IsHighSurrogate(text[piece - 1])) --piece;
                    const std::string bytes = WideToAnsi(text.substr(0, piece));
                    text.remove_prefix(piece);
                    going = tokenizer.Feed(bytes, text.empty());
                } while (going && !text.empty());
                result = tokenizer.Result();
                m_tree.Finish(builder.Open());
            }
            if (result.code != platform::kXmlErrorNone &&
                result.code != platform::kXmlErrorJunkAfterDocElement)
                QVSetError(QVERR_XML_PARSE, result.code, WidenAscii(result.text));
            return QVGetLastError();
        },
        [&] {
            // Out of memory outside the tokenizer: the tree is not whole, so say so.
            qvAutoLock lock(m_csErrorHandler);
            m_tree.Clear();
            return QVSetError(QVERR_XML_PARSE, platform::kXmlErrorNoMemory, u"out of memory");
        });
}

std::uint32_t qvXMLParser::FindElement(qvStringView name, qvXMLElement** out) {
    qvAutoLock lock(m_csErrorHandler);
    if (out == nullptr) return QVSetError(QVERR_INVALID_ARGUMENT, 0);
    *out = GetDocumentElement().FindElement(name);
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
