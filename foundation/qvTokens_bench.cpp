// qvTokens::Split on reply-sized texts, beside a bare scan of the same text for the same separator
// (std::memchr over the bytes of the wide text, as fast as memory is read): a reply of 28 KB with
// a handful of fields (a settings reply), and a list of 28 KB with many short fields (a user
// list). The ratio counter is the split's time over the scan's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/qvTokens.h"
#include "foundation/qvuSkinnyWide.h"

namespace qvx {
namespace {

qvString SettingsReply() {
    std::string xml = "200\tOK\t0\t\t\t<fxServerParams>";
    for (int i = 0; xml.size() < 28 * 1024; ++i) {
        const std::string key = "SettingNumber" + std::to_string(i);
        xml += "<" + key + ">C%3A%5CProgram%20Files%5CFiles%5CData" + std::to_string(i * 7) + "</" +
               key + ">";
    }
    return AnsiToWide(xml + "</fxServerParams>");
}

qvString UserList() {
    std::string list = "u\tu\t";
    for (int i = 0; list.size() < 28 * 1024; ++i)
        list += std::to_string(1000 + i) + "\tuser" + std::to_string(i) + "\t";
    return AnsiToWide(list);
}

// The bare scan: every TAB of the text found with memchr over its bytes (a TAB unit is the byte
// 9 followed by 0; other units with a 9 byte are rare and counted too).
std::size_t ScanTabs(const qvString& text) {
    const char* at = reinterpret_cast<const char*>(text.data());
    const char* end = at + text.size() * 2;
    std::size_t found = 0;
    while ((at = static_cast<const char*>(std::memchr(at, '\t', static_cast<std::size_t>(end - at)))) != nullptr) {
        ++found;
        ++at;
    }
    return found;
}

void SplitBesideScan(benchmark::State& state, const qvString& text, bool copy) {
    using Clock = std::chrono::steady_clock;
    qvTokens tokens(u"\t");
    std::vector<double> scans;
    std::vector<double> splits;
    for (auto _ : state) {
        qvString taken = copy ? qvString() : text;  // made outside the timing
        auto start = Clock::now();
        benchmark::DoNotOptimize(ScanTabs(text));
        auto middle = Clock::now();
        if (copy)
            benchmark::DoNotOptimize(tokens.Split(qvStringView(text)));
        else
            benchmark::DoNotOptimize(tokens.Split(std::move(taken)));
        auto end = Clock::now();
        scans.push_back(std::chrono::duration<double, std::nano>(middle - start).count());
        splits.push_back(std::chrono::duration<double, std::nano>(end - middle).count());
    }
    auto median = [](std::vector<double>& v) {
        std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    const double scan = median(scans);
    const double split = median(splits);
    state.counters["tokens"] = tokens.GetCount();
    state.counters["scan_ns"] = scan;
    state.counters["split_ns"] = split;
    state.counters["ratio"] = split / scan;
}

// The command client's way: the tokens take the reply over.
void BM_SplitSettingsReplyTaken(benchmark::State& state) { SplitBesideScan(state, SettingsReply(), false); }
BENCHMARK(BM_SplitSettingsReplyTaken)->Iterations(2000);

void BM_SplitUserListTaken(benchmark::State& state) { SplitBesideScan(state, UserList(), false); }
BENCHMARK(BM_SplitUserListTaken)->Iterations(2000);

// Callers that keep their text: the tokens copy it first.
void BM_SplitSettingsReplyCopied(benchmark::State& state) { SplitBesideScan(state, SettingsReply(), true); }
BENCHMARK(BM_SplitSettingsReplyCopied)->Iterations(2000);

void BM_SplitUserListCopied(benchmark::State& state) { SplitBesideScan(state, UserList(), true); }
BENCHMARK(BM_SplitUserListCopied)->Iterations(2000);

}  // namespace
}  // namespace qvx

BENCHMARK_MAIN();
