// Fuzz target: the session list document built from any statistics text. Whatever the service
// sends, the document keeps its frame and no element comes from the data: every "<" in it is
// one the builder wrote (an element of a valid name), never one copied from a value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "automation/qvxSessionList.h"
#include "foundation/qvuSkinnyWide.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qvx;
    const qvString document = qvxBuildSessionList(AnsiToWide(std::string_view(reinterpret_cast<const char*>(data), size)));
    constexpr std::u16string_view head = u"<?xml version=\"1.0\" encoding=\"iso-8859-1\" ?>\r\n<SessionList>\r\n";
    constexpr std::u16string_view tail = u"</SessionList>\r\n";
    const qvStringView view(document);
    if (view.substr(0, head.size()) != head || view.size() < head.size() + tail.size() ||
        view.substr(view.size() - tail.size()) != tail)
        std::abort();
    // Between the frame: "<session>" / "</session>" lines and elements <Name>value</Name>.
    std::size_t at = head.size();
    const std::size_t end = view.size() - tail.size();
    while (at < end) {
        if (view.substr(at, 9) == u"<session>") {
            at += 9;
            continue;
        }
        if (view.substr(at, 12) == u"</session>\r\n") {
            at += 12;
            continue;
        }
        if (view[at] != u'<') std::abort();
        const std::size_t close = view.find(u'>', at);
        if (close == qvStringView::npos) std::abort();
        const qvStringView name = view.substr(at + 1, close - at - 1);
        if (!qvxIsXmlName(name)) std::abort();
        const qvString closing = u"</" + qvString(name) + u">\r\n";
        const std::size_t valueEnd = view.find(closing, close + 1);
        if (valueEnd == qvStringView::npos) std::abort();
        const qvStringView value = view.substr(close + 1, valueEnd - close - 1);
        if (value.find_first_of(u"<>") != qvStringView::npos) std::abort();
        at = valueEnd + closing.size();
    }
    return 0;
}
