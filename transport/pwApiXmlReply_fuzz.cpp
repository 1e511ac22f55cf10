// Fuzz target: an XML-dialect reply of any bytes: status fields, the carried error, the
// "QVResponse" unwrapping (markup that reads back) and the split into fields.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "foundation/qvXMLParser.h"
#include "foundation/qvuSkinnyWide.h"
#include "transport/pwApiDouble.h"

namespace {

// A name that reads back as the same name (a prefix cut at its first ":" can leave one that does
// not, such as "" from "a:").
bool IsPlainName(qvx::qvStringView name) {
    if (name.empty()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char16_t c = name[i];
        const bool letter = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_';
        const bool other = (c >= u'0' && c <= u'9') || c == u'-' || c == u'.' || c == u':';
        if (!letter && (i == 0 || !other)) return false;
    }
    return true;
}

bool AllNamesPlain(qvx::qvXMLElement* top) {
    std::vector<qvx::qvXMLElement*> todo{top};
    while (!todo.empty()) {
        qvx::qvXMLElement* e = todo.back();
        todo.pop_back();
        if (!IsPlainName(e->GetName())) return false;
        for (std::size_t i = 0; i < e->GetChildCount(); ++i) todo.push_back(e->GetChild(i));
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qvx;
    const qvString reply = AnsiToWide(std::string_view(reinterpret_cast<const char*>(data), size));
    test::pwApiDouble api;
    api.replyIsXML = true;
    api.replies = {reply};
    const bool ok = api.Execute(u"SVR", u"GCFG", u"");
    if (ok && (api.GetStatus() < 200 || api.GetStatus() > 299 || api.QVGetLastError() != 0)) std::abort();
    const int count = api.GetFieldCount();
    if (count < 0) std::abort();
    for (int i = 0; i < count; ++i) (void)api.GetFieldInt(i);
    if (!api.GetField(count).empty()) std::abort();
    (void)api.QVGetErrorText();

    // A response with elements is handed on whole as field 0: one field that reads back into the
    // same children.
    qvXMLParser parser;
    qvXMLElement* root = parser.Parse(reply) == 0 ? parser.FindElement(u"PWAPIXML") : nullptr;
    qvXMLElement* response = root ? root->FindElement(u"QVResponse") : nullptr;
    if (response != nullptr && response->GetChildCount() > 0) {
        if (count != 1) std::abort();
        if (!AllNamesPlain(response)) return 0;
        qvXMLParser again;
        if (again.Parse(api.GetField(0)) != 0) std::abort();
        qvXMLElement* copy = again.FindElement(u"QVResponse");
        if (copy == nullptr || copy->GetChildCount() != response->GetChildCount()) std::abort();
    }
    return 0;
}
