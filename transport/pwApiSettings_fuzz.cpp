// Fuzz target: a settings reply of any bytes read into a server, group or user list (the first
// byte picks which), with a user's groups fetched from the same reply. A reply that fails must
// leave the list exactly as it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "foundation/qvuSkinnyWide.h"
#include "params/fxGroupParams.h"
#include "params/fxServerParams.h"
#include "params/fxUserParams.h"
#include "platform/testing/TemporaryRegistry.h"
#include "transport/pwApiDouble.h"

namespace {

[[maybe_unused]] const bool g_store = qvx::testing::UseTemporaryRegistryStore();

template <class T>
using Ptr = std::unique_ptr<T, qvx::qvReleaser>;

struct Lists {
    Ptr<qvx::fxServerParams> server{new qvx::fxServerParams};
    Ptr<qvx::fxGroupParams> group{new qvx::fxGroupParams(server.get(), 100)};
    Ptr<qvx::fxUserParams> user{new qvx::fxUserParams(server.get(), 5)};
};

qvx::qvString Xml(qvx::qvErrorHandler& list) {
    qvx::qvString xml;
    list.QVGetErrorXML(xml);
    return xml;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qvx;
    if (size == 0) return 0;
    static Lists lists;
    const qvString field = UTF8ToWide(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
    const qvString reply = u"200\tOK\t0\t\t\t" + field;

    test::pwApiDouble api;
    api.replies = {reply, reply, reply, reply};
    const unsigned kind = data[0] % 3;
    qvErrorHandler& list = kind == 0   ? static_cast<qvErrorHandler&>(*lists.server)
                           : kind == 1 ? static_cast<qvErrorHandler&>(*lists.group)
                                       : static_cast<qvErrorHandler&>(*lists.user);
    const qvString before = Xml(list);
    const bool loaded = kind == 0   ? api.GetServerConfig(*lists.server)
                        : kind == 1 ? api.GetGroupConfigById(7, *lists.group)
                                    : api.GetUserConfig(u"bob", *lists.user);
    if (!loaded && Xml(list) != before) std::abort();
    return 0;
}
