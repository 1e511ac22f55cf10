// One Send round trip on loopback (a fresh connection, the request out, the reply head read and
// checked, the body read and converted to wide text), beside the same exchange made with bare
// blocking sockets against the same peer, interleaved in one run: once with a full server
// settings reply (28 KB) and once with a short reply.
#include <benchmark/benchmark.h>

#include "transport/fxCmdTransport.h"
#include "transport/fxLoopbackBench.h"
#include "transport/pwSettingsReply.h"

namespace qvx {
namespace {

const std::string kShortReply =
    "HTTP/1.0 200 OK\r\nQVN-XMLResponse: false\r\nContent-Length: 22\r\n\r\n200\tOK\tsrv1|srv2|srv3|";

void SendBesideRawSocket(benchmark::State& state, const std::string& httpReply) {
    bench::LoopPeer peer(httpReply);
    const std::string body = "SVR\tGCFG\t1\t0\t\t";
    bench::RawClient raw(peer.Port(), bench::RequestBytes(peer.Port(), body), httpReply.size());
    fxCmdTransport transport(fxCmdTransport::kModeHttp);
    bench::SetUpTransport(transport, peer.Port());
    const qvString request = WidenAscii(body);
    const std::size_t bodySize = bench::Body(httpReply).size();
    qvString reply;
    bench::Interleaved(
        state, [&] { return raw.Exchange().size() == httpReply.size(); },
        [&] { return transport.Send(request, reply) && reply.size() == bodySize; });
}

void BM_SendSettingsReply(benchmark::State& state) {
    SendBesideRawSocket(state, bench::TheSettingsReply().http);
}
BENCHMARK(BM_SendSettingsReply)->Iterations(500)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_SendShortReply(benchmark::State& state) { SendBesideRawSocket(state, kShortReply); }
BENCHMARK(BM_SendShortReply)->Iterations(500)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qvx

BENCHMARK_MAIN();
