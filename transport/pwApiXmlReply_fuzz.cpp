// Fuzz target: an XML-dialect reply of any bytes: status fields, the carried error, the
// "QVResponse" unwrapping and the split into fields.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "foundation/qvuSkinnyWide.h"
#include "transport/pwApiDouble.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qvx;
    test::pwApiDouble api;
    api.replyIsXML = true;
    api.replies = {AnsiToWide(std::string_view(reinterpret_cast<const char*>(data), size))};
    const bool ok = api.Execute(u"SVR", u"GCFG", u"");
    if (ok && (api.GetStatus() < 200 || api.GetStatus() > 299 || api.QVGetLastError() != 0)) std::abort();
    const int count = api.GetFieldCount();
    if (count < 0) std::abort();
    for (int i = 0; i < count; ++i) (void)api.GetFieldInt(i);
    if (!api.GetField(count).empty()) std::abort();
    (void)api.QVGetErrorText();
    return 0;
}
