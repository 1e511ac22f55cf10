// Loading a whole server settings reply (what "SVR GCFG" answers: the 180 server keys, "FXUA",
// "FXShared" with both policies, 50 access rules and 20 virtual folders, "FXCluster") into a
// server list, through the list's reader and through the command client, beside expat's bare
// parse of the same bytes (no handlers) as the yardstick.
#include <benchmark/benchmark.h>
#include <expat.h>

#include <string>

#include "foundation/qvXMLParser.h"
#include "foundation/qvuSkinnyWide.h"
#include "params/fxServerParams.h"
#include "transport/pwApiDouble.h"
#include "transport/pwSettingsReply.h"

namespace qvx {
namespace {

constexpr char16_t kTag[] = u"fxServerParams";

// The reply's settings text, and the bytes the XML reader hands the tokenizer.
struct Reply {
    qvString xml;
    std::string bytes;
};

const Reply& TheReply() {
    static const Reply reply{bench::TheSettingsReply().xml, WideToAnsi(bench::TheSettingsReply().xml)};
    return reply;
}

void SetBytes(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(TheReply().bytes.size()));
}

void BM_ExpatBareParse(benchmark::State& state) {
    const std::string& bytes = TheReply().bytes;
    for (auto _ : state) {
        XML_Parser parser = XML_ParserCreate(nullptr);
        benchmark::DoNotOptimize(XML_Parse(parser, bytes.data(), static_cast<int>(bytes.size()), XML_TRUE));
        XML_ParserFree(parser);
    }
    SetBytes(state);
}
BENCHMARK(BM_ExpatBareParse);

// The XML reader's parse of the same text alone (the tree and its name index): the floor of a load.
void BM_ReaderParseOnly(benchmark::State& state) {
    const qvString& xml = TheReply().xml;
    for (auto _ : state) {
        qvXMLParser parser;
        benchmark::DoNotOptimize(parser.Parse(xml));
    }
    SetBytes(state);
}
BENCHMARK(BM_ReaderParseOnly);

// Into a fresh list each time, as a caller that asks for a server's settings does (making the
// list is outside the timing).
void BM_ServerSetXML(benchmark::State& state) {
    const qvString& xml = TheReply().xml;
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<fxServerParams, qvReleaser> target{new fxServerParams};
        state.ResumeTiming();
        benchmark::DoNotOptimize(target->SetXML(xml, kTag));
        state.PauseTiming();
        target.reset();
        state.ResumeTiming();
    }
    SetBytes(state);
}
BENCHMARK(BM_ServerSetXML);

// The same load into one list again and again (no list made or freed in the loop).
void BM_ServerSetXMLReused(benchmark::State& state) {
    const qvString& xml = TheReply().xml;
    std::unique_ptr<fxServerParams, qvReleaser> target{new fxServerParams};
    for (auto _ : state) benchmark::DoNotOptimize(target->SetXML(xml, kTag));
    SetBytes(state);
}
BENCHMARK(BM_ServerSetXMLReused);

// The whole reply as the command client receives it in the tab dialect: the status fields, then
// the settings as field 0, split and loaded into one list again and again.
void BM_GetServerConfig(benchmark::State& state) {
    const qvString reply = u"200\tOK\t0\t\t\t" + TheReply().xml;
    std::unique_ptr<fxServerParams, qvReleaser> target{new fxServerParams};
    test::pwApiDouble api;
    for (auto _ : state) {
        state.PauseTiming();
        api.requests.clear();
        api.replies.push_back(reply);
        state.ResumeTiming();
        benchmark::DoNotOptimize(api.GetServerConfig(*target));
    }
    SetBytes(state);
}
BENCHMARK(BM_GetServerConfig);

}  // namespace
}  // namespace qvx

BENCHMARK_MAIN();
