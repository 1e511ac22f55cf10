#pragma once
// The catch-all convention of every public operation, and the debug-trace hook it reports to.
#include <exception>
#include <source_location>
#include <string_view>
#include <utility>

#include "foundation/qvFormat.h"

namespace qvx {

// The debug-trace hook. It writes nothing; a process (a test, a debugging build) may install an
// observer that is shown each text.
void QVDebugTrace(qvStringView text);
using qvDebugTraceObserver = void (*)(qvStringView text);
qvDebugTraceObserver qvSetDebugTraceObserver(qvDebugTraceObserver observer);

// "Caught Exception in File %s, Line %d\n\n" with the base name of the file.
void qvTraceCaughtException(const std::source_location& where);

// Runs `body`. When anything escapes it, traces the catch and returns `onCaught()` instead, so no
// exception leaves a public operation. Both callables return the operation's result type.
//
//   return qvGuarded([&] { ...; return QVGetLastError(); },
//                    [&] { return QVGetLastError(); });
template <class Body, class OnCaught>
auto qvGuarded(Body&& body, OnCaught&& onCaught,
               const std::source_location where = std::source_location::current())
    -> decltype(body()) {
    try {
        return std::forward<Body>(body)();
    } catch (...) {
        qvTraceCaughtException(where);
        return std::forward<OnCaught>(onCaught)();
    }
}

}  // namespace qvx
