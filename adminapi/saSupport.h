#pragma once
// What every function of the Administration API shares: the handle and text conversions, the
// catch-all guard, the trace scopes, the two ways of copying a text into a caller's buffer and
// texts handed out in saMalloc blocks.
#include <cstdint>
#include <source_location>

#include "adminapi/CsaHttpSession.h"
#include "adminapi/qvxAdminApi.h"
#include "foundation/qvDebugTrace.h"

namespace qvx {

static_assert(sizeof(saChar) == sizeof(char16_t), "saChar holds UTF-16 code units");

inline CsaHttpSession* saSessionOf(saHandle handle) { return reinterpret_cast<CsaHttpSession*>(handle); }
inline saHandle saHandleOf(CsaHttpSession* session) { return reinterpret_cast<saHandle>(session); }

// A caller's wide text as the system's text (the same UTF-16 code units).
inline const char16_t* saIn(const saChar* text) { return reinterpret_cast<const char16_t*>(text); }
inline saChar* saOut(char16_t* text) { return reinterpret_cast<saChar*>(text); }

// A null or empty text.
inline bool saIsEmpty(const saChar* text) { return text == nullptr || text[0] == 0; }

// The result of a call whose body let an exception escape: 1008 when memory ran out, else 1012.
saResult saCaughtResult();

// Runs an API function's body; anything escaping it is traced and turned into a result code.
template <class Body>
saResult saGuarded(Body&& body, const std::source_location where = std::source_location::current()) {
    return qvGuarded(std::forward<Body>(body), [] { return saCaughtResult(); }, where);
}

// The handle check every session function starts with: 1003 for a null handle; otherwise the
// session (its administration server's settings read the first time) with its last error cleared,
// so the error a call leaves is its own.
saResult saEnter(saHandle handle, CsaHttpSession*& session);

// The common start of the functions that name a server: the handle check, 1015 for a null or
// empty server name, then the server selected for the next commands.
saResult saEnterServer(saHandle handle, const saChar* server, CsaHttpSession*& session);

// A failed command: unless the command left an error of its own (a transport or carried error),
// the session's error becomes `code` with the reply's status and status text as sub-error, so
// saGetLastErrorText tells why. Returns `code`, or 1006 when the service forgot the session and
// a new login failed.
saResult saFailed(CsaHttpSession& session, saResult code);

// "->name" on entry and "<-name" on exit, handed to the debug-trace hook; the process-wide trace
// depth moves by 2 (kept between 0 and 40).
class saTraceScope {
public:
    explicit saTraceScope(const char16_t* name);
    ~saTraceScope();
    saTraceScope(const saTraceScope&) = delete;
    saTraceScope& operator=(const saTraceScope&) = delete;

    static int Depth();

private:
    const char16_t* m_name;
};

// Checked copy: 1000 for a null buffer, 1007 (buffer untouched) when the value has as many
// characters as the buffer holds or more; else the value and its terminator.
saResult saCheckedCopy(saChar* buffer, std::uint32_t size, qvStringView value);
// Truncating copy: 1000 for a null buffer, 1007 (buffer untouched) for a size of 0; else at most
// size - 1 characters and the terminator.
saResult saTruncatingCopy(saChar* buffer, std::uint32_t size, qvStringView value);
// The text with its terminator in a new saMalloc block; 1000 for a null `out`, 1008 when no
// memory is left (`out` is then unchanged).
saResult saNewText(qvStringView text, saChar** out);

}  // namespace qvx
