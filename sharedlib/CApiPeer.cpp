/*
 * Wraps the scripted loopback peer for C callers. capiPeerStart builds the script, capiPeerPort
 * gives the port, and capiPeerFinish waits for the script and stores the request bodies in the
 * handle. capiPeerBody reads those bodies, and their pointers stay valid until the next
 * capiPeerFinish or capiPeerFree.
 */
#include "sharedlib/CApiPeer.h"

#include <memory>
#include <string>
#include <vector>

#include "transport/fxScriptedPeer.h"

struct capiPeer {
    std::unique_ptr<qvx::test::ScriptedPeer> peer;
    std::vector<std::string> bodies;
};

extern "C" {

capiPeer* capiPeerStart(const char* const* bodies, int count) {
    try {
        // The first step answers the probe with a session cookie and no body.
        std::vector<qvx::test::PeerStep> steps{{"HTTP/1.0 200 OK\r\nSet-Cookie: QVNSessionId=c11\r\n\r\n"}};
        for (int i = 0; i < count; ++i) steps.push_back({qvx::test::HttpReply("", bodies[i])});
        auto made = std::make_unique<capiPeer>();
        made->peer = std::make_unique<qvx::test::ScriptedPeer>(std::move(steps), std::nullopt, 10000);
        return made.release();
    } catch (...) {
        // Any failure, such as being unable to listen, becomes null for the C caller.
        return nullptr;
    }
}

unsigned short capiPeerPort(const capiPeer* peer) { return peer->peer->Port(); }

int capiPeerFinish(capiPeer* peer) {
    peer->bodies.clear();
    for (const std::string& request : peer->peer->Finish()) {
        const std::size_t at = request.find("\r\n\r\n");
        std::string body = at == std::string::npos ? std::string() : request.substr(at + 4);
        // A body "A\r\n" is handed back as "A".
        if (body.size() >= 2 && body.compare(body.size() - 2, 2, "\r\n") == 0) body.resize(body.size() - 2);
        peer->bodies.push_back(std::move(body));
    }
    return static_cast<int>(peer->bodies.size());
}

const char* capiPeerBody(const capiPeer* peer, int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= peer->bodies.size()) return "";
    return peer->bodies[static_cast<std::size_t>(index)].c_str();
}

void capiPeerFree(capiPeer* peer) { delete peer; }

}  // extern "C"
