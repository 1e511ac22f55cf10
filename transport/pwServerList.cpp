/*
 * Reads a server list from XML text and serves it back by index. Load clears both lists, parses
 * the text, and appends one name and one id for each "QVServerParams" element that has both
 * children, so the two vectors always have the same length. Parsing runs under qvGuarded, whose
 * second callback empties both lists again when the first one fails. GetName and GetId check the
 * index against their own vector and fall back to an empty name or 0.
 */
#include "transport/pwServerList.h"

#include "foundation/qvDebugTrace.h"
#include "foundation/qvEncoder.h"
#include "foundation/qvNumbers.h"
#include "foundation/qvXMLParser.h"

namespace qvx {

int pwServerList::Load(qvStringView text) {
    // Clearing first means a second Load replaces the lists rather than adding to them.
    m_names.clear();
    m_ids.clear();
    qvGuarded(
        [&] {
            // The service may send the server elements side by side without an outer element:
            // they are read as the children of one, so none after the first is lost.
            const std::size_t start = text.find_first_not_of(u" \t\r\n");
            // Text that starts with an XML declaration is parsed as it stands, since a declaration
            // may only open a document and cannot follow the added outer element.
            const bool declared = start != qvStringView::npos && text.substr(start, 2) == u"<?";
            qvXMLParser parser;
            // A parse error returns early with the lists still empty, and Load still returns 1.
            if (parser.Parse(declared ? qvString(text) : u"<QVServerList>" + qvString(text) + u"</QVServerList>") != 0)
                return;
            qvEncoder encoder;
            for (qvXMLElement* server = parser.FindElement(u"QVServerParams"); server != nullptr;
                 server = server->FindNextSibling()) {
                qvXMLElement* name = server->FindElement(u"ServerName");
                qvXMLElement* id = server->FindElement(u"ServerId");
                // Skipping before either push keeps index k pointing to the same server in both
                // vectors.
                if (name == nullptr || id == nullptr) continue;
                m_names.push_back(encoder.DecodeValue(name->GetText()));
                m_ids.push_back(static_cast<std::uint32_t>(qvParseInt(id->GetText())));  // decimal
            }
        },
        [&] {
            // Both lists are cleared together, so they still line up after a failure.
            m_names.clear();
            m_ids.clear();
        });
    return 1;
}

qvString pwServerList::GetName(int index) const {
    return index >= 0 && static_cast<std::size_t>(index) < m_names.size() ? m_names[static_cast<std::size_t>(index)]
                                                                           : qvString{};
}

std::uint32_t pwServerList::GetId(int index) const {
    return index >= 0 && static_cast<std::size_t>(index) < m_ids.size() ? m_ids[static_cast<std::size_t>(index)] : 0;
}

}  // namespace qvx
