#pragma once
// What every directory provider does around one operation: the catch-all, and the id map's save
// that must not hide the operation's own error.
#include <cstdint>
#include <source_location>

#include "foundation/qvDebugTrace.h"
#include "userauth/fxUserAuth.h"

namespace qvx {

// Runs `body` under the catch-all; the operation's result is the object's error after it (also
// when the body threw: the catch-all leaves the error as it was).
template <class Body>
std::uint32_t fxGuardedOperation(fxUserAuth& auth, Body&& body,
                                 std::source_location where = std::source_location::current()) {
    return qvGuarded(
        [&] {
            body();
            return auth.QVGetLastError();
        },
        [&] { return auth.QVGetLastError(); }, where);
}

// Saves the id map's new pairs. A failing save reports its own error only when the operation
// itself succeeded.
inline void fxSaveIdMapKeepingError(fxUserAuth& auth) {
    const std::uint32_t result = auth.QVGetLastError();
    const std::int32_t sub = auth.QVGetLastSubError();
    const qvString subText = auth.QVGetLastSubErrorStr();
    if (auth._idmap_savemaps() != 0 && result != 0) auth.QVSetError(result, sub, subText);
}

}  // namespace qvx
