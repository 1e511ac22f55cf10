/*
 * Keeps one process-wide observer in an atomic, which is swapped and read without a lock; tracing
 * with no observer installed does nothing.
 */
#include "foundation/qvDebugTrace.h"

#include <atomic>

namespace qvx {
namespace {
std::atomic<qvDebugTraceObserver> g_observer{nullptr};
}

void QVDebugTrace(qvStringView text) {
    if (auto observer = g_observer.load()) observer(text);
}

qvDebugTraceObserver qvSetDebugTraceObserver(qvDebugTraceObserver observer) {
    return g_observer.exchange(observer);
}

void qvTraceCaughtException(const std::source_location& where) {
    std::string_view file = where.file_name();
    // Cuts at the last slash or backslash, so "src/db/x.cpp" becomes "x.cpp".
    if (auto cut = file.find_last_of("\\/"); cut != std::string_view::npos) file.remove_prefix(cut + 1);
    QVDebugTrace(qvFormat(u"Caught Exception in File %S, Line %d\n\n", file,
                          static_cast<int>(where.line())));
}

}  // namespace qvx
