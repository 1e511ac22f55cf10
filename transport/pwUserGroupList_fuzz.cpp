// Fuzz target: the user and group lists. The first byte picks how the rest is used: as the
// decoded list text (base64-encoded here, so every entry layout is reached) or as the base64
// text itself. Every lookup by id must give the name of the first entry with that id.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "foundation/qvEncoder.h"
#include "foundation/qvuSkinnyWide.h"
#include "transport/pwApiDouble.h"
#include "transport/pwUserGroupList.h"

namespace {

void CheckList(const qvx::pwIdNameList& list) {
    using namespace qvx;
    const int count = list.GetCount();
    if (count < 0) std::abort();
    std::uint32_t id = 0;
    qvString name;
    if (list.GetEntry(-1, id, name) || list.GetEntry(count, id, name)) std::abort();
    for (int k = 0; k < count; ++k) {
        if (!list.GetEntry(k, id, name)) std::abort();
        qvString found;
        if (!list.LookupName(id, found)) std::abort();
        // The first entry with this id, found by walking the entries.
        for (int j = 0; j <= k; ++j) {
            std::uint32_t other = 0;
            qvString otherName;
            list.GetEntry(j, other, otherName);
            if (other == id) {
                if (found != otherName) std::abort();
                break;
            }
        }
        if (k > 64) break;  // the walk above is quadratic; a prefix is enough
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qvx;
    if (size == 0) return 0;
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    qvString list;
    if (data[0] & 1) {
        qvEncoder encoder;
        list = encoder.Base64Encode(rest.data(), rest.size());
    } else {
        list = AnsiToWide(rest);
    }

    test::pwApiDouble api;
    const qvString flags = (data[0] & 2) ? u"1\t1\t" : u"1\t0\t";
    api.replies = {u"200\tOK\t0\t\t\t" + flags + list + u"\t" + list};
    pwUserGroupList lists;
    if (!api.GetUserList(lists)) std::abort();
    CheckList(lists.Users());
    CheckList(lists.Groups());
    if (!(data[0] & 2) && lists.Groups().GetCount() != 0) std::abort();
    return 0;
}
