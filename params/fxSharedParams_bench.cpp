// Writing and reading the "FXShared" section: the 92 shared keys, both policies, 50 access rules
// and 20 virtual folders. Reading parses the text once for the keys and once for each embedded
// section.
#include <benchmark/benchmark.h>

#include <string>

#include "foundation/qvuSkinnyWide.h"
#include "params/fxSharedParams.h"

namespace qvx {
namespace {

struct Fixture {
    std::unique_ptr<fxSharedParams, qvReleaser> list{new fxSharedParams};
    qvString xml;

    Fixture() {
        for (int i = 0; i < 50; ++i)
            list->GetAccessParams().AddEntry(WidenAscii("C:\\ftp\\dir" + std::to_string(i)), u"RWADNMRLI");
        for (int i = 0; i < 20; ++i)
            list->GetVirtFolders().AddEntry(WidenAscii("C:\\ftp\\v" + std::to_string(i)),
                                            WidenAscii("D:\\real\\" + std::to_string(i)));
        list->GetXML(xml, u"FXShared");
    }
};

void BM_SharedGetXML(benchmark::State& state) {
    Fixture f;
    qvString out;
    for (auto _ : state) {
        f.list->GetXML(out, u"FXShared");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(f.xml.size() * 2));
}
BENCHMARK(BM_SharedGetXML);

void BM_SharedSetXML(benchmark::State& state) {
    Fixture f;
    std::unique_ptr<fxSharedParams, qvReleaser> target{new fxSharedParams};
    for (auto _ : state) benchmark::DoNotOptimize(target->SetXML(f.xml, u"FXShared"));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(f.xml.size() * 2));
}
BENCHMARK(BM_SharedSetXML);

}  // namespace
}  // namespace qvx

BENCHMARK_MAIN();
