// QVXKavro's account of its last connect: the cause behind a 1304 (IQVXKavroFailure), and the
// COM error object that a failed connect leaves for its caller.
#include <new>

#include "automation/QVXKavro.h"
#include "automation/qvxGuids.h"
#include "foundation/qvDebugTrace.h"
#include "platform/ComErrorInfo.h"

namespace qvx {
namespace {

// One line: the report of the method result with the cause as its sub-error, "Error: 1304, ...
// Sub-Error: 127, The server certificate is not trusted."; the report alone when the cause is
// not known.
qvString FailureLine(HRESULT code, const saConnectCause& cause) {
    qvErrorHandler report;
    report.QVSetError(static_cast<std::uint32_t>(code), cause.subError, cause.text);
    qvString line = report.QVGetErrorText();
    qvString oneLine;
    oneLine.reserve(line.size());
    for (char16_t c : line)
        if (c != u'\r' && c != u'\n') oneLine += c;
    return oneLine;
}

}  // namespace

void QVXKavro::KeepConnectCause(HRESULT code, saConnectCause cause) {
    try {
        m_lConnectCode = code;
        m_connectCause = std::move(cause);
        if (code == S_OK) {
            platform::ClearComErrorInfo();
            return;
        }
        const qvString line = FailureLine(code, m_connectCause);
        platform::SetComErrorInfo(IID_IQVXKavro, u"QvxCom.QVXKavro", line);
    } catch (...) {
        // Only the account of the failure is lost; the method's result stands.
        m_connectCause = {};
    }
}

HRESULT STDMETHODCALLTYPE QVXKavro::GetLastFailure(LONG* code, LONG* subError, BSTR* text) {
    return qvGuarded(
        [&]() -> HRESULT {
            if (text != nullptr) {
                *text = nullptr;
                if (m_lConnectCode != S_OK) {
                    const qvString line = FailureLine(m_lConnectCode, m_connectCause);
                    *text = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(line.data()),
                                              static_cast<UINT>(line.size()));
                    if (*text == nullptr) return E_OUTOFMEMORY;
                }
            }
            if (code != nullptr) *code = m_lConnectCode;
            if (subError != nullptr) *subError = m_lConnectCode != S_OK ? m_connectCause.subError : 0;
            return S_OK;
        },
        [] { return E_OUTOFMEMORY; });
}

}  // namespace qvx
