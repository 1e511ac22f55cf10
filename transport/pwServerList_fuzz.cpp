// Fuzz target: the server list read from any text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "foundation/qvuSkinnyWide.h"
#include "transport/pwServerList.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qvx;
    pwServerList list;
    // Load must report 1 for any input, however malformed.
    if (list.Load(AnsiToWide(std::string_view(reinterpret_cast<const char*>(data), size))) != 1) std::abort();
    const int count = list.GetCount();
    if (count < 0) std::abort();
    // Running from -1 through count also tries both out-of-range ends.
    for (int i = -1; i <= count; ++i) {
        const qvString name = list.GetName(i);
        const std::uint32_t id = list.GetId(i);
        // Outside the range, GetName must give an empty name and GetId must give 0.
        if ((i < 0 || i == count) && (!name.empty() || id != 0)) std::abort();
    }
    return 0;
}
