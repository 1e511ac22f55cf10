#pragma once
// Test support: a pwApi that sends nothing. It records each request and answers with scripted
// replies (an empty reply once the script is used up), so the framing and the reply parsing run
// without a network.
#include <cstdint>
#include <deque>
#include <vector>

#include "transport/pwApi.h"

namespace qvx::test {

class pwApiDouble : public pwApi {
public:
    bool SendRequest(const qvString& request, qvString& reply) override {
        requests.push_back(request);
        if (failWith != 0) {
            QVSetError(failWith, 10054, {});
            return false;
        }
        if (!replies.empty()) {
            reply = std::move(replies.front());
            replies.pop_front();
        }
        SetReplyIsXML(replyIsXML);
        SetHttpStatus(httpStatus, httpReason);
        return true;
    }

    std::vector<qvString> requests;
    std::deque<qvString> replies;
    bool replyIsXML = false;
    int httpStatus = 0;  // the HTTP status every reply comes with (0: not known)
    qvString httpReason;
    std::uint32_t failWith = 0;  // a transport error to fail every send with
};

}  // namespace qvx::test
