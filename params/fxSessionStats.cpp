/*
 * Keeps one client session's statistics on top of fxBaseStats. The base counters hold transfer
 * totals and the start time, while this class adds identity, client address, last command and its
 * time, protocol and current transfer size. Every accessor, Reset and GetText take
 * m_csErrorHandler, so a reader on another thread never sees a field half written. GetText writes
 * a snapshot as tab-separated name and value pairs, converts it to the ANSI code page and appends
 * its base64 form to the caller's string.
 */
#include "params/fxSessionStats.h"

#include "foundation/qvDebugTrace.h"
#include "foundation/qvEncoder.h"
#include "foundation/qvuSkinnyWide.h"

namespace qvx {
namespace {

// Times travel as 32-bit seconds since 1970.
std::uint32_t Time32(std::uint64_t time) { return static_cast<std::uint32_t>(time); }

// Every field, the last one included, ends with a tab.
void AppendField(qvString& text, qvStringView name, qvStringView value) {
    text += qvFormat(u"%s\t%s\t", name, value);
}

void AppendField(qvString& text, qvStringView name, std::uint64_t value) {
    // %I64u prints the full 64-bit value, so a total such as 5000000000 is not truncated.
    text += qvFormat(u"%s\t%I64u\t", name, value);
}

void AppendField32(qvString& text, qvStringView name, std::uint32_t value) {
    text += qvFormat(u"%s\t%u\t", name, value);
}

}  // namespace

fxSessionStats::fxSessionStats() { Reset(); }

void fxSessionStats::Reset() {
    // Base counters and session fields are cleared under one hold of the lock, so no reader sees a
    // record that is half reset.
    qvAutoLock lock(m_csErrorHandler);
    fxBaseStats::Reset();
    m_strSessionId.clear();
    m_strUsername.clear();
    m_dwClientIP = 0;
    m_dwLastCmd = 0;
    m_tCreationTime = 0;
    m_tLastAccessTime = 0;
    m_bPublic = false;
    m_dwProtocol = 0;
    m_qwBytesThisXfer = 0;
    m_dwType = 0;
    // Stamp writes the current time into StartTime, and the last command time copies it. A fresh
    // record therefore reports both times as equal.
    Stamp(m_counters[StartTime]);
    m_tLastCmdTime = m_counters[StartTime];
}

int fxSessionStats::GetText(qvString& out, bool withActivity) {
    // The second lambda is qvGuarded's failure path. It records error 1000 and also returns 1, so
    // callers get 1 either way.
    return qvGuarded(
        [&] {
            qvAutoLock lock(m_csErrorHandler);
            // The version number and a tab come before the first field name. A reader sees "3" as
            // the first token.
            qvString text = qvFormat(u"%u%c", kTextVersion, u'\t');
            AppendField32(text, u"StartTime", Time32(m_counters[StartTime]));
            AppendField(text, u"UploadCnt", m_counters[UploadCnt]);
            AppendField(text, u"UploadKB", m_counters[UploadKB]);
            AppendField(text, u"UploadTime", m_counters[UploadTime]);
            AppendField(text, u"DownloadCnt", m_counters[DownloadCnt]);
            AppendField(text, u"DownloadKB", m_counters[DownloadKB]);
            AppendField(text, u"DownloadTime", m_counters[DownloadTime]);
            AppendField(text, u"SessionId", m_strSessionId);
            AppendField(text, u"Username", m_strUsername);
            AppendField32(text, u"ClientIP", m_dwClientIP);
            AppendField32(text, u"LastCmd", m_dwLastCmd);
            AppendField32(text, u"LastCmdTime", Time32(m_tLastCmdTime));
            AppendField(text, u"TotalKBRecv", m_counters[TotalKBRecv]);
            AppendField(text, u"TotalKBSent", m_counters[TotalKBSent]);
            AppendField(text, u"TotalFileKBRecv", m_counters[TotalFileKBRecv]);
            AppendField(text, u"TotalFileKBSent", m_counters[TotalFileKBSent]);
            AppendField32(text, u"CreationTime", Time32(m_tCreationTime));
            AppendField32(text, u"LastAccessTime", Time32(m_tLastAccessTime));
            AppendField32(text, u"IsPublic", m_bPublic ? 1u : 0u);
            AppendField32(text, u"Protocol", m_dwProtocol);
            AppendField(text, u"BytesThisXfer", m_qwBytesThisXfer);
            AppendField32(text, u"Type", m_dwType);
            qvString activity;
            // Without withActivity the Activity field is still written with an empty value, so the
            // number of fields stays the same.
            if (withActivity)
                for (const qvString& line : m_activity) {
                    activity += line;
                    activity += u'\n';
                }
            AppendField(text, u"Activity", qvStringView(activity));
            // The text is converted to the ANSI code page before base64 encoding, so the encoded
            // bytes are ANSI rather than UTF-16.
            const std::string ansi = WideToAnsi(text);
            qvEncoder encoder;
            // The encoded text is appended, so anything already in out stays in front of it.
            out += encoder.Base64Encode(ansi.data(), ansi.size());
            return 1;
        },
        [&] {
            QVSetError(1000, 0, {});
            return 1;
        });
}

// Expands to a setter and a getter for one plain field. Both take the same lock as the other
// accessors.
#define FX_ACCESSOR(Type, Getter, Setter, field) \
    void fxSessionStats::Setter(Type value) {    \
        qvAutoLock lock(m_csErrorHandler);       \
        field = value;                           \
    }                                            \
    Type fxSessionStats::Getter() {              \
        qvAutoLock lock(m_csErrorHandler);       \
        return field;                            \
    }

void fxSessionStats::SetSessionId(qvStringView id) {
    qvAutoLock lock(m_csErrorHandler);
    m_strSessionId.assign(id);
}

qvString fxSessionStats::GetSessionId() {
    qvAutoLock lock(m_csErrorHandler);
    return m_strSessionId;
}

void fxSessionStats::SetUsername(qvStringView name) {
    qvAutoLock lock(m_csErrorHandler);
    m_strUsername.assign(name);
}

qvString fxSessionStats::GetUsername() {
    qvAutoLock lock(m_csErrorHandler);
    return m_strUsername;
}

void fxSessionStats::SetLastCmd(std::uint32_t code) {
    qvAutoLock lock(m_csErrorHandler);
    m_dwLastCmd = code;
    // The command code and its time are updated under a single lock hold, so they always match.
    Stamp(m_tLastCmdTime);
}

std::uint32_t fxSessionStats::GetLastCmd() {
    qvAutoLock lock(m_csErrorHandler);
    return m_dwLastCmd;
}

std::uint64_t fxSessionStats::GetLastCmdTime() {
    qvAutoLock lock(m_csErrorHandler);
    return m_tLastCmdTime;
}

void fxSessionStats::SetLastCmdTime(std::uint64_t time) {
    qvAutoLock lock(m_csErrorHandler);
    m_tLastCmdTime = time;
}

// StartTime is a base counter rather than a field of this class, so it is set through Set.
void fxSessionStats::SetStartTime(std::uint64_t time) { Set(StartTime, time); }

FX_ACCESSOR(std::uint32_t, GetClientIP, SetClientIP, m_dwClientIP)
FX_ACCESSOR(std::uint64_t, GetCreationTime, SetCreationTime, m_tCreationTime)
FX_ACCESSOR(std::uint64_t, GetLastAccessTime, SetLastAccessTime, m_tLastAccessTime)
FX_ACCESSOR(bool, IsPublic, SetPublic, m_bPublic)
FX_ACCESSOR(std::uint32_t, GetProtocol, SetProtocol, m_dwProtocol)
FX_ACCESSOR(std::uint64_t, GetBytesThisXfer, SetBytesThisXfer, m_qwBytesThisXfer)
FX_ACCESSOR(std::uint32_t, GetType, SetType, m_dwType)

#undef FX_ACCESSOR

}  // namespace qvx
