// GetServerConfig over the HTTP transport on loopback (the exchange, the reply split, field 0
// parsed and loaded into a server settings list), beside the bare-socket exchange of the same
// reply followed by expat's bare parse of its body (no handlers), interleaved in one run, with a
// full server settings reply (28 KB) in the tab dialect. The list is made once and loaded again
// and again, as a session's cached list is refreshed.
#include <benchmark/benchmark.h>
#include <expat.h>

#include "transport/fxLoopbackBench.h"
#include "transport/pwSettingsReply.h"

namespace qvx {
namespace {

void BM_GetServerConfigSettingsReply(benchmark::State& state) {
    const bench::SettingsReply& settings = bench::TheSettingsReply();
    bench::LoopPeer peer(settings.http);
    bench::RawClient raw(peer.Port(), bench::RequestBytes(peer.Port(), "SVR\tGCFG\t1\t0\t\t"),
                         settings.http.size());
    fxCmdTransport transport(fxCmdTransport::kModeHttp);
    bench::SetUpTransport(transport, peer.Port());
    bench::TransportApi api(transport);
    std::unique_ptr<fxServerParams, qvReleaser> params{new fxServerParams};
    const std::size_t statusLength = std::string_view("200\tOK\t0\t\t\t").size();
    bench::Interleaved(
        state,
        [&] {
            const std::string_view reply = raw.Exchange();
            const std::string_view xml = bench::Body(reply).substr(statusLength);
            XML_Parser parser = XML_ParserCreate(nullptr);
            const bool parsed = XML_Parse(parser, xml.data(), static_cast<int>(xml.size()), XML_TRUE) ==
                                XML_STATUS_OK;
            XML_ParserFree(parser);
            return parsed;
        },
        [&] { return api.GetServerConfig(*params); });
}
BENCHMARK(BM_GetServerConfigSettingsReply)->Iterations(500)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qvx

BENCHMARK_MAIN();
