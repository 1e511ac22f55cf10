/*
 * Keeps one object's last error code, its looked-up text, a sub-error code and text and a composed
 * report, all under m_csErrorHandler, and passes formatted log lines to an optional sink. The
 * texts are rebuilt on demand from the code: QVGetErrorText calls QVGetLastErrorStr, which scans
 * qvMessageTable. Emit holds the current sink record by shared_ptr and raises its running count,
 * so QVSetLogSink can swap the sink without any lock held across the call and then wait for the
 * old sink to go idle.
 */
#include "foundation/qvErrorHandler.h"

#include <condition_variable>
#include <mutex>
#include <utility>

#include "foundation/qvMessages.h"
#include "foundation/qvuWinErrorMsg.h"

namespace qvx {

// One sink as set: the function, its context, and how many log calls are running in it. A log
// call takes a reference and counts itself in under the object's lock, then calls the sink
// without any lock of this object held; replacing the sink waits until the old one has no call
// running but the replacing thread's own.
struct qvErrorHandler::LogSink {
    LogSink(qvLogSinkFn f, void* c) : fn(f), context(c) {}
    const qvLogSinkFn fn;
    void* const context;
    std::mutex lock;
    std::condition_variable idle;
    int running = 0;
};

namespace {

// The sinks the calling thread is running now, innermost first (a sink may log again).
struct RunningSink {
    const void* sink;
    const RunningSink* outer;
};
// Head of this thread's chain; each Emit pushes a node living in its own stack frame and restores
// the previous head on leaving, so the chain only points at live frames.
thread_local const RunningSink* t_running = nullptr;

// More than one when a sink logs to the same object again from inside itself: one nested call
// gives 2.
int RunningOnThisThread(const void* sink) {
    int n = 0;
    for (const RunningSink* r = t_running; r; r = r->outer)
        if (r->sink == sink) ++n;
    return n;
}

}  // namespace

qvErrorHandler::qvErrorHandler() : m_csErrorHandler("qvErrorHandler::m_csErrorHandler", 2000) {}

qvErrorHandler::~qvErrorHandler() = default;

std::uint32_t qvErrorHandler::QVGetLastError() {
    qvAutoLock lock(m_csErrorHandler);
    return m_dwError;
}

std::uint32_t qvErrorHandler::QVSetLastError(std::uint32_t code) {
    qvAutoLock lock(m_csErrorHandler);
    m_dwError = code;
    return code;
}

qvString qvErrorHandler::QVGetLastErrorStr(qvString* out) {
    qvAutoLock lock(m_csErrorHandler);
    // Cleared first, so code 0 or a code with no row yields an empty string, not an earlier code's
    // text.
    m_strError.clear();
    if (m_dwError != 0) {
        for (const qvMessageRow& row : qvMessageTable()) {
            // A row with code 0 and message 0 ends the table; if a matched message loads empty,
            // later rows with the same code are still tried.
            if (row.code == 0 && row.message == 0) break;
            if (row.code != m_dwError) continue;
            m_strError = qvLoadMessage(row.message);
            if (!m_strError.empty()) break;
        }
    }
    if (out) *out = m_strError;
    return m_strError;
}

qvString qvErrorHandler::QVGetErrorText(qvString* out) {
    qvAutoLock lock(m_csErrorHandler);
    m_strErrorReport.clear();
    if (m_dwError == 0) {
        m_strErrorReport = qvLoadMessage(QVMSG_NO_ERROR);
    } else {
        // QVGetLastErrorStr locks m_csErrorHandler again while it is held here, so the same thread
        // must be able to enter it twice; a code with no row gives "Error: 4242, ".
        m_strErrorReport = qvFormat(u"Error: %u, %s", m_dwError, QVGetLastErrorStr());
        if (m_lSubError != 0)
            m_strErrorReport += qvFormat(u"\n Sub-Error: %d, %s", m_lSubError, m_strSubError);
    }
    if (out) *out = m_strErrorReport;
    return m_strErrorReport;
}

std::uint32_t qvErrorHandler::QVSetError(std::uint32_t code, std::int32_t subCode,
                                         qvStringView subText) {
    qvAutoLock lock(m_csErrorHandler);
    m_lSubError = subCode;
    // Explicit text wins; otherwise a non-zero sub code takes GetWinErrorMsg's text; with neither,
    // the text is cleared.
    if (!subText.empty()) {
        m_strSubError = qvString(subText);
    } else if (subCode != 0) {
        m_strSubError = GetWinErrorMsg(static_cast<std::uint32_t>(subCode));
    } else {
        m_strSubError.clear();
    }
    // Called through the virtual slot under the lock, so an override sees each code set here.
    QVSetLastError(code);
    return code;
}

std::int32_t qvErrorHandler::QVGetLastSubError() {
    qvAutoLock lock(m_csErrorHandler);
    return m_lSubError;
}

void qvErrorHandler::QVSetLastSubError(std::int32_t code) {
    qvAutoLock lock(m_csErrorHandler);
    m_lSubError = code;
}

qvString qvErrorHandler::QVGetLastSubErrorStr(qvString* out) {
    qvAutoLock lock(m_csErrorHandler);
    if (out) *out = m_strSubError;
    return m_strSubError;
}

void qvErrorHandler::QVSetLastSubErrorStr(qvStringView text) {
    qvAutoLock lock(m_csErrorHandler);
    m_strSubError = qvString(text);
}

std::uint32_t qvErrorHandler::QVCopyError(qvErrorHandler& other) {
    // Read the other object through its own locked accessors first, then lock ourselves: no two
    // locks are ever held together.
    const std::uint32_t code = other.QVGetLastError();
    const std::int32_t subCode = other.QVGetLastSubError();
    const qvString subText = other.QVGetLastSubErrorStr();
    // QVSetError reapplies the sub-text rules: an empty sub text with a non-zero sub code is
    // rebuilt from the code. The sink, m_strError and the report are not copied.
    QVSetError(code, subCode, subText);
    return QVGetLastError();
}

void qvErrorHandler::QVAssignError(qvErrorHandler& other) {
    if (&other == this) return;
    qvString errorText, subText, report;
    std::uint32_t code;
    std::int32_t subCode;
    qvLogSinkFn sink;
    void* context;
    {
        // Read under other's lock, written under ours in a separate block, so the two locks are
        // never held together.
        qvAutoLock lock(other.m_csErrorHandler);
        code = other.m_dwError;
        errorText = other.m_strError;
        subCode = other.m_lSubError;
        subText = other.m_strSubError;
        report = other.m_strErrorReport;
        sink = other.m_pLogSink ? other.m_pLogSink->fn : nullptr;
        context = other.m_pLogSink ? other.m_pLogSink->context : nullptr;
    }
    {
        qvAutoLock lock(m_csErrorHandler);
        m_dwError = code;
        m_strError = std::move(errorText);
        m_lSubError = subCode;
        m_strSubError = std::move(subText);
        m_strErrorReport = std::move(report);
    }
    // Set outside both locks because QVSetLogSink may block until the old sink is idle; the copy
    // gets its own record and running count.
    QVSetLogSink(sink, context);
}

void qvErrorHandler::QVSetLogSink(qvLogSinkFn sink, void* context) {
    std::shared_ptr<LogSink> replaced;
    {
        auto next = sink ? std::make_shared<LogSink>(sink, context) : nullptr;
        qvAutoLock lock(m_csErrorHandler);
        replaced = std::exchange(m_pLogSink, std::move(next));
    }
    if (!replaced) return;
    // No new call can reach the old sink now; wait for those still in it (other than our own).
    const int own = RunningOnThisThread(replaced.get());
    std::unique_lock lock(replaced->lock);
    replaced->idle.wait(lock, [&] { return replaced->running <= own; });
}

qvLogSinkFn qvErrorHandler::QVGetLogSinkFunction() {
    qvAutoLock lock(m_csErrorHandler);
    return m_pLogSink ? m_pLogSink->fn : nullptr;
}

void* qvErrorHandler::QVGetLogSinkContext() {
    qvAutoLock lock(m_csErrorHandler);
    return m_pLogSink ? m_pLogSink->context : nullptr;
}

void qvErrorHandler::QVCopyLogSink(qvErrorHandler& other) {
    if (&other == this) return;
    qvLogSinkFn sink = nullptr;
    void* context = nullptr;
    {
        qvAutoLock lock(other.m_csErrorHandler);
        if (other.m_pLogSink) {
            sink = other.m_pLogSink->fn;
            context = other.m_pLogSink->context;
        }
    }
    QVSetLogSink(sink, context);
}

bool qvErrorHandler::HasLogSink() {
    qvAutoLock lock(m_csErrorHandler);
    return m_pLogSink != nullptr;
}

void qvErrorHandler::Emit(int level, qvString text) {
    std::shared_ptr<LogSink> sink;
    {
        qvAutoLock lock(m_csErrorHandler);
        sink = m_pLogSink;
        if (!sink) return;  // removed since the caller looked
        // Raised while the object lock is still held, pairing with the exchange in QVSetLogSink:
        // any record taken here is counted before a replacer checks it. Order is object lock, then
        // sink lock.
        std::lock_guard count(sink->lock);
        ++sink->running;
    }
    const RunningSink running{sink.get(), t_running};
    t_running = &running;
    // Declared after sink, so destroyed first while the record is alive; it pops this frame and
    // lowers running even if fn throws, waking a waiting QVSetLogSink.
    struct Leave {
        LogSink& sink;
        const RunningSink* outer;
        ~Leave() {
            t_running = outer;
            std::lock_guard count(sink.lock);
            --sink.running;
            sink.idle.notify_all();
        }
    } leave{*sink, running.outer};
    if (text.size() > kLogTextLimit) text.resize(kLogTextLimit);
    sink->fn(sink->context, new qvLogEntry(level, std::move(text)));
}

std::int32_t qvErrorHandler::AddRef() { return ++m_lRefCount; }

std::int32_t qvErrorHandler::Release() {
    const std::int32_t left = --m_lRefCount;
    if (left == 0) delete this;
    return left;
}

std::int32_t qvErrorHandler::GetRefCount() const { return m_lRefCount.load(); }

}  // namespace qvx
