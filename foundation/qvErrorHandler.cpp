#include "foundation/qvErrorHandler.h"

#include "foundation/qvMessages.h"
#include "foundation/qvuWinErrorMsg.h"

namespace qvx {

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
    m_strError.clear();
    if (m_dwError != 0) {
        for (const qvMessageRow& row : qvMessageTable()) {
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
    if (!subText.empty()) {
        m_strSubError = qvString(subText);
    } else if (subCode != 0) {
        m_strSubError = GetWinErrorMsg(static_cast<std::uint32_t>(subCode));
    } else {
        m_strSubError.clear();
    }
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
        qvAutoLock lock(other.m_csErrorHandler);
        code = other.m_dwError;
        errorText = other.m_strError;
        subCode = other.m_lSubError;
        subText = other.m_strSubError;
        report = other.m_strErrorReport;
        sink = other.m_pLogSink;
        context = other.m_pLogSinkContext;
    }
    qvAutoLock lock(m_csErrorHandler);
    m_dwError = code;
    m_strError = std::move(errorText);
    m_lSubError = subCode;
    m_strSubError = std::move(subText);
    m_strErrorReport = std::move(report);
    m_pLogSink = sink;
    m_pLogSinkContext = context;
}

void qvErrorHandler::QVSetLogSink(qvLogSinkFn sink, void* context) {
    qvAutoLock lock(m_csErrorHandler);
    m_pLogSink = sink;
    m_pLogSinkContext = context;
}

qvLogSinkFn qvErrorHandler::QVGetLogSinkFunction() {
    qvAutoLock lock(m_csErrorHandler);
    return m_pLogSink;
}

void* qvErrorHandler::QVGetLogSinkContext() {
    qvAutoLock lock(m_csErrorHandler);
    return m_pLogSinkContext;
}

void qvErrorHandler::QVCopyLogSink(qvErrorHandler& other) {
    const qvLogSinkFn sink = other.QVGetLogSinkFunction();
    void* context = other.QVGetLogSinkContext();
    QVSetLogSink(sink, context);
}

void qvErrorHandler::Emit(qvLogSinkFn sink, int level, qvString text) {
    if (text.size() > kLogTextLimit) text.resize(kLogTextLimit);
    auto* entry = new qvLogEntry(level, std::move(text));
    sink(QVGetLogSinkContext(), entry);
}

std::int32_t qvErrorHandler::AddRef() { return ++m_lRefCount; }

std::int32_t qvErrorHandler::Release() {
    const std::int32_t left = --m_lRefCount;
    if (left == 0) delete this;
    return left;
}

std::int32_t qvErrorHandler::GetRefCount() const { return m_lRefCount.load(); }

}  // namespace qvx
