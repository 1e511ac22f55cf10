// The user list of a large installation: reading a USERLIST reply and looking up the name of
// every id (as group enumeration does for each member) must both grow linearly with the number
// of users.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "foundation/qvEncoder.h"
#include "transport/pwApiDouble.h"
#include "transport/pwUserGroupList.h"

namespace {

using namespace qvx;

// A USERLIST reply with `users` users (ids 1000 upward, in a scattered order) and one group.
qvString UserListReply(std::int64_t users) {
    std::string text = "0\t0\t";
    for (std::int64_t i = 0; i < users; ++i) {
        const std::int64_t id = 1000 + (i * 7919) % users;
        text += std::to_string(id) + "\tuser" + std::to_string(id) + "\t";
    }
    qvEncoder encoder;
    const std::string groups = "0\t0\t1\tEveryone\t";
    return u"200\tOK\t0\t\t\t1\t1\t" + encoder.Base64Encode(groups.data(), groups.size()) + u"\t" +
           encoder.Base64Encode(text.data(), text.size());
}

void BM_ReadUserList(benchmark::State& state) {
    const qvString reply = UserListReply(state.range(0));
    test::pwApiDouble api;
    pwUserGroupList lists;
    for (auto _ : state) {
        api.replies.push_back(reply);
        api.requests.clear();
        if (!api.GetUserList(lists) || lists.Users().GetCount() != state.range(0)) state.SkipWithError("bad list");
    }
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReadUserList)->RangeMultiplier(10)->Range(1'000, 100'000)->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

void BM_LookUpEveryId(benchmark::State& state) {
    test::pwApiDouble api;
    api.replies.push_back(UserListReply(state.range(0)));
    pwUserGroupList lists;
    api.GetUserList(lists);
    const std::int64_t users = state.range(0);
    qvString name;
    for (auto _ : state) {
        for (std::int64_t i = 0; i < users; ++i) {
            if (!lists.Users().LookupName(static_cast<std::uint32_t>(1000 + i), name)) state.SkipWithError("missing");
            benchmark::DoNotOptimize(name);
        }
    }
    state.SetComplexityN(users);
    state.SetItemsProcessed(state.iterations() * users);
}
BENCHMARK(BM_LookUpEveryId)->RangeMultiplier(10)->Range(1'000, 100'000)->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
