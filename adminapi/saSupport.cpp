/*
 * Carries the steps every administration API function shares: turning an escaped exception into a
 * result code, opening a call on a session handle and optionally selecting a server, recording a
 * failure's code on the session, and copying texts out to callers. saEnter must run first in a
 * call, because it clears the session's last error and lost-session flag, and saFailed later tests
 * both to decide whether the call's own code is recorded. Every saTraceScope moves one
 * process-wide trace depth.
 */
#include "adminapi/saSupport.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <new>

namespace qvx {
namespace {

std::atomic<int> g_traceDepth{0};
constexpr int kMaxTraceDepth = 40;

}  // namespace

// Must be called only from inside a catch handler: the bare throw re-raises the exception being
// handled so its type can be matched.
saResult saCaughtResult() {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return SA_E_MEMORY;
    } catch (...) {
        return SA_E_COMMAND;
    }
}

saResult saEnter(saHandle handle, CsaHttpSession*& session) {
    session = saSessionOf(handle);
    if (session == nullptr) return SA_E_HANDLE;
    // Cleared on each entry so that saFailed answers SA_E_NOT_CONNECTED only for a session lost
    // during this call.
    session->m_bSessionLost = false;
    session->EnsureServerParams();
    if (session->QVGetLastError() != 0) session->QVSetError(0, 0);
    return SA_OK;
}

saResult saEnterServer(saHandle handle, const saChar* server, CsaHttpSession*& session) {
    if (const saResult result = saEnter(handle, session); result != SA_OK) return result;
    if (saIsEmpty(server)) return SA_E_SERVER;
    session->SetServerName(saIn(server));
    return SA_OK;
}

saResult saFailed(CsaHttpSession& session, saResult code) {
    if (session.m_bSessionLost) return SA_E_NOT_CONNECTED;  // its error is the failed login's
    if (session.QVGetLastError() == 0)
        session.QVSetError(static_cast<std::uint32_t>(code), session.GetStatus(), session.GetStatusText());
    return code;
}

saTraceScope::saTraceScope(const char16_t* name) : m_name(name) {
    int depth = g_traceDepth.load(std::memory_order_relaxed);
    // The depth moves only if no other thread changed it since the load; a lost race leaves it as
    // it is. From 38 it reaches 40, and from 40 it stays.
    if (depth < kMaxTraceDepth) g_traceDepth.compare_exchange_strong(depth, depth + 2, std::memory_order_relaxed);
    QVDebugTrace(qvFormat(u"->%s", m_name));
}

saTraceScope::~saTraceScope() {
    QVDebugTrace(qvFormat(u"<-%s", m_name));
    int depth = g_traceDepth.load(std::memory_order_relaxed);
    // Testing above 1 keeps the depth from going below 0 in its steps of 2: 2 goes to 0, and 0
    // stays.
    if (depth > 1) g_traceDepth.compare_exchange_strong(depth, depth - 2, std::memory_order_relaxed);
}

int saTraceScope::Depth() { return g_traceDepth.load(std::memory_order_relaxed); }

saResult saCheckedCopy(saChar* buffer, std::uint32_t size, qvStringView value) {
    if (buffer == nullptr) return SA_E_ARGUMENT;
    // A value must leave room for the terminator: size 5 takes at most 4 characters, and a
    // 5-character value gives SA_E_BUFFER.
    if (value.size() >= size) return SA_E_BUFFER;
    std::memcpy(buffer, value.data(), value.size() * sizeof(saChar));
    buffer[value.size()] = 0;
    return SA_OK;
}

saResult saTruncatingCopy(saChar* buffer, std::uint32_t size, qvStringView value) {
    if (buffer == nullptr) return SA_E_ARGUMENT;
    if (size == 0) return SA_E_BUFFER;
    // Size 0 is refused above, so size - 1 cannot wrap; size 3 with a 10-character value keeps 2
    // characters.
    const std::size_t count = std::min<std::size_t>(value.size(), size - 1);
    if (count != 0) std::memcpy(buffer, value.data(), count * sizeof(saChar));  // an empty view may be null
    buffer[count] = 0;
    return SA_OK;
}

saResult saNewText(qvStringView text, saChar** out) {
    if (out == nullptr) return SA_E_ARGUMENT;
    void* block = nullptr;
    const saResult result = saMalloc((text.size() + 1) * sizeof(saChar), &block);
    if (result != SA_OK) return result;
    if (!text.empty()) std::memcpy(block, text.data(), text.size() * sizeof(saChar));  // may be null when empty
    *out = static_cast<saChar*>(block);
    return SA_OK;
}

}  // namespace qvx
