#pragma once
// The base class of nearly every class of the system: the object's own last error (code, text,
// sub-error code and text, report), its log sink, its lock and its reference count.
#include <atomic>
#include <cstdint>
#include <memory>

#include "foundation/qvCriticalSection.h"
#include "foundation/qvFormat.h"
#include "foundation/qvLogEntry.h"
#include "foundation/qvText.h"

namespace qvx {

class qvErrorHandler {
public:
    qvErrorHandler();
    qvErrorHandler(const qvErrorHandler&) = delete;
    qvErrorHandler& operator=(const qvErrorHandler&) = delete;

    // The eight virtual slots, in this order; derived classes keep them first.
    virtual ~qvErrorHandler();
    virtual std::uint32_t QVGetLastError();
    virtual std::uint32_t QVSetLastError(std::uint32_t code);
    virtual qvString QVGetLastErrorStr(qvString* out = nullptr);
    virtual qvString QVGetErrorText(qvString* out = nullptr);
    virtual std::uint32_t QVSetError(std::uint32_t code, std::int32_t subCode, qvStringView subText = {});
    virtual qvString& QVGetErrorXML(qvString& out);
    virtual std::uint32_t QVSetErrorXML(qvStringView xml);

    std::int32_t QVGetLastSubError();
    void QVSetLastSubError(std::int32_t code);
    qvString QVGetLastSubErrorStr(qvString* out = nullptr);
    void QVSetLastSubErrorStr(qvStringView text);

    // Takes over other's code and sub-error (the way a failure passes up a layer); returns this
    // object's code afterwards.
    std::uint32_t QVCopyError(qvErrorHandler& other);
    // Copies code, error text, sub-error, report and log sink.
    void QVAssignError(qvErrorHandler& other);

    // Sets the sink and its context as one pair. When it returns, the sink it replaced is no
    // longer called by this object: the call waits for log calls still running in the old sink
    // (on other threads; a sink may replace itself while it runs). The caller must not hold a
    // lock that a running sink waits for.
    void QVSetLogSink(qvLogSinkFn sink, void* context);
    qvLogSinkFn QVGetLogSinkFunction();
    void* QVGetLogSinkContext();
    void QVCopyLogSink(qvErrorHandler& other);

    // One call per level: 0 fatal, 1 error, 2 warning, 3 notice, 4 detail, 5 trace. Nothing is
    // formatted when no sink is set.
    template <class... A>
    void QVLog0(qvFormatString<std::type_identity_t<A>...> f, const A&... a) { Log(0, f, a...); }
    template <class... A>
    void QVLog1(qvFormatString<std::type_identity_t<A>...> f, const A&... a) { Log(1, f, a...); }
    template <class... A>
    void QVLog2(qvFormatString<std::type_identity_t<A>...> f, const A&... a) { Log(2, f, a...); }
    template <class... A>
    void QVLog3(qvFormatString<std::type_identity_t<A>...> f, const A&... a) { Log(3, f, a...); }
    template <class... A>
    void QVLog4(qvFormatString<std::type_identity_t<A>...> f, const A&... a) { Log(4, f, a...); }
    template <class... A>
    void QVLog5(qvFormatString<std::type_identity_t<A>...> f, const A&... a) { Log(5, f, a...); }

    std::int32_t AddRef();
    std::int32_t Release();  // deletes the object through its virtual destructor at 0
    std::int32_t GetRefCount() const;

    static constexpr std::size_t kLogTextLimit = 4095;

protected:
    qvCriticalSection m_csErrorHandler;

private:
    template <class... A>
    void Log(int level, qvFormatString<std::type_identity_t<A>...> f, const A&... a) {
        if (HasLogSink()) Emit(level, qvFormat<A...>(f, a...));
    }
    bool HasLogSink();
    void Emit(int level, qvString text);

    // The sink and its context, set together; see qvErrorHandler.cpp.
    struct LogSink;
    std::shared_ptr<LogSink> m_pLogSink;
    std::uint32_t m_dwError = 0;
    qvString m_strError;
    std::int32_t m_lSubError = 0;
    qvString m_strSubError;
    qvString m_strErrorReport;
    std::atomic<std::int32_t> m_lRefCount{1};
};

// Error codes that the foundation itself sets.
inline constexpr std::uint32_t QVERR_INVALID_ARGUMENT = 1000;
inline constexpr std::uint32_t QVERR_XML_PARSE = 1180;
inline constexpr std::uint32_t QVERR_GENERAL = 65535;

}  // namespace qvx
