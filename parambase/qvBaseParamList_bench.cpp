// Loading a parameter list of 300 keys from its XML form (SetXML: parse, then one lookup and one
// value decoding per key) beside expat's bare parse of the same text.
#include <benchmark/benchmark.h>
#include <expat.h>

#include <string>

#include "foundation/qvuSkinnyWide.h"
#include "parambase/qvBaseParamList.h"

namespace qvx {
namespace {

constexpr int kKeys = 300;

struct Fixture {
    std::unique_ptr<qvBaseParamList, qvReleaser> list{new qvBaseParamList};
    qvString xml;
    std::string bytes;

    Fixture() {
        for (int i = 0; i < kKeys; ++i) {
            const qvString key = WidenAscii("Key" + std::to_string(i));
            list->AddString(key, WidenAscii("C:\\data\\value " + std::to_string(i * 7919)), std::nullopt);
        }
        list->GetXML(xml, u"fxServerParams");
        bytes = WideToAnsi(xml);
    }
};

Fixture& Shared() {
    static Fixture fixture;
    return fixture;
}

void BM_ExpatBareParse(benchmark::State& state) {
    const std::string& bytes = Shared().bytes;
    for (auto _ : state) {
        XML_Parser parser = XML_ParserCreate(nullptr);
        benchmark::DoNotOptimize(XML_Parse(parser, bytes.data(), static_cast<int>(bytes.size()), XML_TRUE));
        XML_ParserFree(parser);
    }
}
BENCHMARK(BM_ExpatBareParse);

void BM_SetXML300Keys(benchmark::State& state) {
    Fixture& f = Shared();
    for (auto _ : state) benchmark::DoNotOptimize(f.list->SetXML(f.xml, u"fxServerParams"));
}
BENCHMARK(BM_SetXML300Keys);

}  // namespace
}  // namespace qvx

BENCHMARK_MAIN();
