// One Execute of the command client over the HTTP transport on loopback (framing, the exchange,
// the reply converted and split into its status and fields), beside the same exchange made with
// bare blocking sockets against the same peer, interleaved in one run, with a full server settings
// reply (28 KB) in the tab dialect.
#include <benchmark/benchmark.h>

#include "params/fxServerParams.h"
#include "transport/fxLoopbackBench.h"
#include "transport/pwSettingsReply.h"

namespace qvx {
namespace {

void BM_ExecuteSettingsReply(benchmark::State& state) {
    const bench::SettingsReply& settings = bench::TheSettingsReply();
    bench::LoopPeer peer(settings.http);
    bench::RawClient raw(peer.Port(), bench::RequestBytes(peer.Port(), "SVR\tGCFG\t1\t0\t\t"),
                         settings.http.size());
    fxCmdTransport transport(fxCmdTransport::kModeHttp);
    bench::SetUpTransport(transport, peer.Port());
    bench::TransportApi api(transport);
    bench::Interleaved(
        state, [&] { return raw.Exchange().size() == settings.http.size(); },
        [&] { return api.Execute(u"SVR", u"GCFG", u"") && api.GetField(0).size() == settings.xml.size(); });
}
BENCHMARK(BM_ExecuteSettingsReply)->Iterations(500)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The same Execute right after the client loaded a settings reply into a new list and dropped
// it (not timed): the parse and the list allocate and free much, and the command that follows
// should not pay for it. The bare exchange it is measured against comes right after such a load
// as well, so both start from the caches the load left.
void BM_ExecuteAfterSettingsLoad(benchmark::State& state) {
    const bench::SettingsReply& settings = bench::TheSettingsReply();
    bench::LoopPeer peer(settings.http);
    bench::RawClient raw(peer.Port(), bench::RequestBytes(peer.Port(), "SVR\tGCFG\t1\t0\t\t"),
                         settings.http.size());
    fxCmdTransport transport(fxCmdTransport::kModeHttp);
    bench::SetUpTransport(transport, peer.Port());
    bench::TransportApi api(transport);
    bench::InterleavedAfter(
        state, [&] { return raw.Exchange().size() == settings.http.size(); },
        [&] {
            std::unique_ptr<fxServerParams, qvReleaser> params{new fxServerParams};
            return api.GetServerConfig(*params);
        },
        [&] { return api.Execute(u"SVR", u"GCFG", u"") && api.GetField(0).size() == settings.xml.size(); });
}
BENCHMARK(BM_ExecuteAfterSettingsLoad)->Iterations(500)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qvx


namespace qvx {
namespace {
// The same with the list loaded again in place (a session refreshing its cached list).
void BM_ExecuteAfterSettingsReload(benchmark::State& state) {
    const bench::SettingsReply& settings = bench::TheSettingsReply();
    bench::LoopPeer peer(settings.http);
    bench::RawClient raw(peer.Port(), bench::RequestBytes(peer.Port(), "SVR\tGCFG\t1\t0\t\t"),
                         settings.http.size());
    fxCmdTransport transport(fxCmdTransport::kModeHttp);
    bench::SetUpTransport(transport, peer.Port());
    bench::TransportApi api(transport);
    std::unique_ptr<fxServerParams, qvReleaser> kept{new fxServerParams};
    bench::InterleavedAfter(
        state, [&] { return raw.Exchange().size() == settings.http.size(); },
        [&] { return api.GetServerConfig(*kept); },
        [&] { return api.Execute(u"SVR", u"GCFG", u"") && api.GetField(0).size() == settings.xml.size(); });
}
BENCHMARK(BM_ExecuteAfterSettingsReload)->Iterations(500)->UseRealTime()->Unit(benchmark::kMicrosecond);
}  // namespace
}  // namespace qvx

BENCHMARK_MAIN();
