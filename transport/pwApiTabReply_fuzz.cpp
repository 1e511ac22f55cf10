// Fuzz target: a tab-dialect reply of any bytes, then every field read and the convenience calls
// that consume a reply (server number, server list, user and group lists).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "foundation/qvuSkinnyWide.h"
#include "transport/pwApiDouble.h"
#include "transport/pwServerList.h"
#include "transport/pwUserGroupList.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qvx;
    const qvString reply = AnsiToWide(std::string_view(reinterpret_cast<const char*>(data), size));

    test::pwApiDouble api;
    api.replies = {reply, reply, reply, reply};
    if (api.Execute(u"DOM", u"ENUM", u"") && (api.GetStatus() < 200 || api.GetStatus() > 299) &&
        api.GetStatus() != 0)  // a reply of fewer than five fields leaves the status as it was
        std::abort();
    const int count = api.GetFieldCount();
    if (count < 0) std::abort();
    for (int i = -1; i <= count; ++i) {
        const qvStringView field = api.GetField(i);
        if ((i < 0 || i == count) && !field.empty()) std::abort();
        (void)api.GetFieldInt(i);
    }

    std::int32_t number = 0;
    (void)api.LoginServer(u"admin", u"secret", number);
    pwServerList servers;
    (void)api.EnumServers(servers);
    pwUserGroupList lists;
    (void)api.GetUserList(lists);
    return 0;
}
