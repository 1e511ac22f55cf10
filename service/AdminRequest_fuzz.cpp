// Fuzz target: a request body of any bytes, read as the tab form and as the XML form (the first
// byte picks the "QVN-XMLRequest" hint), then a reply carrying what was read framed both ways.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "service/AdminFrame.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qvx::admind;
    if (size == 0) return 0;
    const bool xmlHint = (data[0] & 1) != 0;
    const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
    for (const auto& request : {ParseRequest(body, xmlHint), ParseTabRequest(body), ParseXmlRequest(body)}) {
        if (!request) continue;
        if (request->target.empty() || request->command.empty()) std::abort();
        AdminReply reply;
        reply.fields = {request->target, request->command, request->serverName, request->arguments};
        const std::string tab = FormatTabReply(reply);
        if (tab.rfind("200\tOK\t0\t\t\t", 0) != 0) std::abort();
        reply.status = 404;
        reply.statusText = request->arguments;
        const std::string xml = FormatXmlReply(reply, request->version);
        if (xml.rfind("<PWAPIXML>", 0) != 0) std::abort();
        // A reply never carries a raw TAB or line break inside its status text field.
        const std::string failed = FormatTabReply(reply);
        const std::size_t second = failed.find('\t', 4);
        if (failed.substr(4, second - 4).find_first_of("\r\n") != std::string::npos) std::abort();
    }
    return 0;
}
