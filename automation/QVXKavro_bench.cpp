// The object's cost per call against the reference administration service, beside a bare client:
//
//   BM_ObjectServerGetAttr  one SVR_GetAttr through the object: "SVR" "EXISTS" and "SVR" "GCFG"
//                           of a full server (every setting at its default), the reply parsed
//                           into the session's settings and the value handed out as a BSTR.
//   BM_RawServerGetAttr     the same two requests, byte for byte as the object sent them
//                           (recorded once through a relay), over plain sockets: connect, send,
//                           read the reply, close; nothing parsed. The goal is the object within
//                           1.3 times this.
//   BM_ObjectUserGetAttr1000   1,000 USR_GetAttr on one user (its settings come from the
//                              session's cache; each call still checks the server).
//   BM_RawExists1000           1,000 bare "SVR" "EXISTS" requests, the floor of the above.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "automation/QVXKavro.h"
#include "automation/qvxGuids.h"
#include "automation/testing/CommandProxy.h"
#include "platform/testing/TemporaryRegistry.h"
#include "service/testing/AdmindProcess.h"

namespace {

BSTR Text(const std::string& text) {
    std::u16string wide(text.begin(), text.end());
    return SysAllocStringLen(reinterpret_cast<const OLECHAR*>(wide.data()), static_cast<UINT>(wide.size()));
}

// One request over a fresh TCP connection, the whole reply read (the service closes after it).
bool RawExchange(std::uint16_t port, const std::string& request, std::string& reply) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    for (std::size_t sent = 0; ok && sent < request.size();) {
        const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, 0);
        ok = n > 0;
        if (ok) sent += static_cast<std::size_t>(n);
    }
    reply.clear();
    char buffer[16384];
    while (ok) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        reply.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return ok && !reply.empty();
}

struct Setup {
    std::unique_ptr<qvx::testing::AdmindProcess> service;
    IQVXKavro* object = nullptr;
    std::string existsRequest, gcfgRequest;

    Setup() {
        qvx::testing::UseTemporaryRegistryStore();
        ::setenv("QVX_SECRET_KEY", "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff", 0);
        qvx::testing::AdmindOptions options;
        options.extraArgs = {"--max-sessions", "1000"};
        service = std::make_unique<qvx::testing::AdmindProcess>(options);
        BSTR host = Text(service->Host()), user = Text(service->AdminUser()), password = Text(service->AdminPassword());
        BSTR server = Text("Bench"), none = Text(""), port = Text("Port"), bob = Text("bob"), pw = Text("pw");
        CreateQVXKavro(nullptr, IID_IQVXKavro, reinterpret_cast<void**>(&object));
        object->QVX_Connect(host, service->Port(), user, password);
        object->SVR_Create(server, none, 0, none, 0);
        object->USR_Create(server, bob, pw);

        // The requests of one SVR_GetAttr, recorded through a relay by a second object.
        qvx::test::CommandProxy relay(service->Host(), service->Port());
        IQVXKavro* recorder = nullptr;
        CreateQVXKavro(nullptr, IID_IQVXKavro, reinterpret_cast<void**>(&recorder));
        BSTR localhost = Text("127.0.0.1");
        recorder->QVX_Connect(localhost, relay.Port(), user, password);
        const std::size_t before = relay.Count();
        BSTR value = nullptr;
        recorder->SVR_GetAttr(server, port, &value);
        SysFreeString(value);
        const auto requests = relay.Requests();
        for (std::size_t i = before; i < requests.size(); ++i) {
            if (requests[i].find("EXISTS") != std::string::npos) existsRequest = requests[i];
            if (requests[i].find("GCFG") != std::string::npos) gcfgRequest = requests[i];
        }
        recorder->Release();  // its session stays open in the service: the recorded cookie works
        for (BSTR b : {host, user, password, server, none, port, bob, pw, localhost}) SysFreeString(b);
    }
};

Setup& Shared() {
    static Setup setup;
    return setup;
}

void BM_ObjectServerGetAttr(benchmark::State& state) {
    Setup& s = Shared();
    BSTR server = Text("Bench"), key = Text("Port");
    for (auto _ : state) {
        BSTR value = nullptr;
        if (s.object->SVR_GetAttr(server, key, &value) != 0) state.SkipWithError("SVR_GetAttr failed");
        SysFreeString(value);
    }
    SysFreeString(server);
    SysFreeString(key);
}
BENCHMARK(BM_ObjectServerGetAttr)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_RawServerGetAttr(benchmark::State& state) {
    Setup& s = Shared();
    if (s.existsRequest.empty() || s.gcfgRequest.empty()) state.SkipWithError("no recorded requests");
    std::string reply;
    std::size_t bytes = 0;
    for (auto _ : state) {
        if (!RawExchange(s.service->Port(), s.existsRequest, reply)) state.SkipWithError("EXISTS failed");
        if (!RawExchange(s.service->Port(), s.gcfgRequest, reply)) state.SkipWithError("GCFG failed");
        bytes = reply.size();
    }
    state.counters["gcfg_reply_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_RawServerGetAttr)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_ObjectUserGetAttr1000(benchmark::State& state) {
    Setup& s = Shared();
    BSTR server = Text("Bench"), user = Text("bob"), key = Text("HomeDir");
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) {
            BSTR value = nullptr;
            if (s.object->USR_GetAttr(server, user, key, &value) != 0) state.SkipWithError("USR_GetAttr failed");
            SysFreeString(value);
        }
    }
    for (BSTR b : {server, user, key}) SysFreeString(b);
}
BENCHMARK(BM_ObjectUserGetAttr1000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_RawExists1000(benchmark::State& state) {
    Setup& s = Shared();
    std::string reply;
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i)
            if (!RawExchange(s.service->Port(), s.existsRequest, reply)) state.SkipWithError("EXISTS failed");
    }
}
BENCHMARK(BM_RawExists1000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
