// The 8-bit conversions on a reply-sized text (28 KB, the size of a full server settings reply:
// XML with percent-encoded ASCII values), each beside a bare copy of the same number of bytes into
// a buffer made beforehand: the speed of memory, which a conversion with an ASCII fast path should
// come close to. The ratio counter is the conversion's time over the copy's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/qvuSkinnyWide.h"

namespace qvx {
namespace {

// A settings document of about 28 KB: 600 keys with values as the list writes them.
const std::string& ReplyText() {
    static const std::string text = [] {
        std::string xml = "200\tOK\t0\t\t\t<fxServerParams>";
        for (int i = 0; xml.size() < 28 * 1024; ++i) {
            const std::string key = "SettingNumber" + std::to_string(i);
            xml += "<" + key + ">C%3A%5CProgram%20Files%5CFiles%5CData" + std::to_string(i * 7) +
                   "</" + key + ">";
        }
        return xml + "</fxServerParams>";
    }();
    return text;
}

// Times `convert` and a copy of `bytes` bytes alternately and reports both medians and the ratio.
template <class Convert>
void BesideCopy(benchmark::State& state, std::size_t bytes, Convert&& convert) {
    using Clock = std::chrono::steady_clock;
    std::vector<char> from(bytes, 'x');
    std::vector<char> to(bytes);
    std::vector<double> copies;
    std::vector<double> conversions;
    for (auto _ : state) {
        auto start = Clock::now();
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        auto middle = Clock::now();
        convert();
        auto end = Clock::now();
        copies.push_back(std::chrono::duration<double, std::nano>(middle - start).count());
        conversions.push_back(std::chrono::duration<double, std::nano>(end - middle).count());
    }
    auto median = [](std::vector<double>& v) {
        std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    const double copy = median(copies);
    const double conversion = median(conversions);
    state.counters["copy_ns"] = copy;
    state.counters["conversion_ns"] = conversion;
    state.counters["ratio"] = conversion / copy;
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}

// Bytes to wide text: as much written as a copy of the wide result.
void BM_AnsiToWide(benchmark::State& state) {
    const std::string& text = ReplyText();
    BesideCopy(state, text.size() * 2, [&] { benchmark::DoNotOptimize(AnsiToWide(text).data()); });
}
BENCHMARK(BM_AnsiToWide)->Iterations(2000);

void BM_WideToAnsi(benchmark::State& state) {
    const qvString wide = AnsiToWide(ReplyText());
    BesideCopy(state, wide.size() * 2, [&] { benchmark::DoNotOptimize(WideToAnsi(wide).data()); });
}
BENCHMARK(BM_WideToAnsi)->Iterations(2000);

void BM_UTF8ToWide(benchmark::State& state) {
    const std::string& text = ReplyText();
    BesideCopy(state, text.size() * 2, [&] { benchmark::DoNotOptimize(UTF8ToWide(text).data()); });
}
BENCHMARK(BM_UTF8ToWide)->Iterations(2000);

void BM_WideToUTF8(benchmark::State& state) {
    const qvString wide = AnsiToWide(ReplyText());
    BesideCopy(state, wide.size() * 2, [&] { benchmark::DoNotOptimize(WideToUTF8(wide).data()); });
}
BENCHMARK(BM_WideToUTF8)->Iterations(2000);

}  // namespace
}  // namespace qvx

BENCHMARK_MAIN();
