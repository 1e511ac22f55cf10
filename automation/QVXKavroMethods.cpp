// The method bodies of QVXKavro: each runs guarded (an escaping exception ends it with
// 0x8007000E), makes sure the object is connected, checks the named server, calls the
// Administration API and turns its results into one method result code.
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "adminapi/saParams.h"
#include "automation/QVXKavro.h"
#include "automation/qvxSessionList.h"
#include "foundation/qvDebugTrace.h"
#include "foundation/qvFormat.h"
#include "foundation/qvNumbers.h"
#include "foundation/qvTokens.h"
#include "params/fxGroupParams.h"
#include "params/fxServerParams.h"
#include "params/fxUserParams.h"
#include "parambase/qvBaseParamList.h"
#include "platform/SystemError.h"

namespace qvx {
namespace {

// An input BSTR as a wide string (a null BSTR is empty). Read up to its terminator, as a plain
// wide string is.
qvString In(BSTR text) {
    // Reading stops at the first NUL, so anything after an embedded NUL is dropped from the text
    // sent to the service. This is why the name checks look at Whole instead.
    if (text == nullptr) return {};
    const auto* chars = reinterpret_cast<const char16_t*>(text);
    return qvString(chars, std::char_traits<char16_t>::length(chars));
}

// The whole of an input BSTR, NULs included, for the name checks.
qvStringView Whole(BSTR text) {
    // SysStringLen counts every character the BSTR holds, NULs included. The view points into the
    // caller's BSTR and is valid only during the call.
    if (text == nullptr) return {};
    return qvStringView(reinterpret_cast<const char16_t*>(text), SysStringLen(text));
}

// The explicit length 5 keeps the NUL in the set; built from the literal alone, the set would end
// before it. The lists this file builds use "|" between names.
bool IsSendableName(qvStringView name) {
    return name.find_first_of(qvStringView(u"|\t\r\n\0", 5)) == qvStringView::npos;
}

// A new BSTR for an output; a failed allocation ends the method as any exception does.
BSTR Out(qvStringView text) {
    BSTR result = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.data()), static_cast<UINT>(text.size()));
    if (result == nullptr) throw std::bad_alloc();
    return result;
}

// Points into the string's own buffer, so the pointer is valid only while that string lives
// unchanged. Every caller passes a named local, member or constant that outlives the API call.
const saChar* W(const qvString& text) { return reinterpret_cast<const saChar*>(text.c_str()); }

// A null pointer from the API gives an empty text rather than a failure.
qvString FromApi(const saChar* text) {
    if (text == nullptr) return {};
    const auto* chars = reinterpret_cast<const char16_t*>(text);
    return qvString(chars, std::char_traits<char16_t>::length(chars));
}

// A block handed out by the Administration API, freed with saFree.
struct ApiBlock {
    saChar* p = nullptr;
    // Freeing in the destructor covers every way out of a method: a normal return, an early return
    // after Report, or an exception caught by Frame.
    ~ApiBlock() {
        if (p != nullptr) saFree(p);
    }
    qvString Text() const { return FromApi(p); }
};

// Reference-counted settings objects, released when they go.
template <class T>
using Held = std::unique_ptr<T, qvReleaser>;

Held<fxServerParams> NewServerParams() { return Held<fxServerParams>(new fxServerParams()); }

// The plain method frame: the body's result, or 0x8007000E when anything escapes it.
template <class Body>
HRESULT Frame(Body&& body, const std::source_location where = std::source_location::current()) {
    // The default argument captures the caller's location, not this line, and hands it to
    // qvGuarded with the kCaught result.
    return qvGuarded(std::forward<Body>(body), [] { return QVXKavro::kCaught; }, where);
}

bool EndsWithBar(const qvString& text) { return !text.empty() && text.back() == u'|'; }

// Enumerations receive one name at a time in a buffer of this many characters.
constexpr std::uint32_t kEnumBuffer = 256;
const qvString kGroupId = u"GroupId";
const qvString kUserId = u"UserId";

// A member entry that is a user's number: all decimal digits, not 0, within 32 bits.
bool ParseUserNumber(qvStringView entry, std::uint32_t& id) {
    // Ten digits is the most that can reach 0xFFFFFFFF, and ten digits cannot overflow 64 bits.
    // For example, "4294967295" gives 4294967295, "4294967296" and "0" fail, "007" gives 7, and
    // "12a" fails, so that entry is treated as a name.
    if (entry.empty() || entry.size() > 10) return false;
    std::uint64_t value = 0;
    for (char16_t c : entry) {
        if (c < u'0' || c > u'9') return false;
        value = value * 10 + static_cast<std::uint64_t>(c - u'0');
    }
    if (value == 0 || value > 0xFFFFFFFFu) return false;
    id = static_cast<std::uint32_t>(value);
    return true;
}

}  // namespace

// Connection.

void QVXKavro::CloseSession() {
    // The handle is cleared even when closing fails, so the next EnsureConnected logs in again.
    // The close result is kept in m_lLastResult.
    if (m_hSession != nullptr) m_lLastResult = saHelpCloseHttpSession(m_hSession);
    m_hSession = nullptr;
}

// Resets the last error to 0, then returns at once with 0 if a session is already open, without
// contacting the service. Otherwise it opens one, and the result is whatever the handler holds
// afterwards: 0, kConnectFailed or kConnectException. Only an attempt to open records a cause, so
// GetLastFailure describes the last open attempt, not the last call.
HRESULT QVXKavro::EnsureConnected() {
    m_errorHandler.QVSetLastError(0);
    qvGuarded(
        [&] {
            if (m_hSession != nullptr) return 0;
            const qvString address = qvFormat(u"%s:%u", m_strAdminHost, m_usAdminPort);
            saConnectCause cause;
            m_lLastResult = saOpenRemoteHttpSessionCause(&m_hSession, W(address), W(m_strAdminUsername),
                                                         W(m_strAdminPassword), 30, cause);
            if (m_lLastResult != 0) {
                // A failed open must not leave a handle that later calls would treat as a live
                // session.
                m_hSession = nullptr;
                qvString text;  // a failed open leaves no session, so no report
                m_errorHandler.QVSetError(static_cast<std::uint32_t>(kConnectFailed), m_lLastResult, text);
            }
            // This is called on both outcomes. On S_OK, KeepConnectCause clears the kept cause and
            // the COM error object, so an earlier failure does not linger after a successful
            // login.
            KeepConnectCause(m_lLastResult != 0 ? kConnectFailed : S_OK, std::move(cause));
            return 0;
        },
        [&] {
            m_errorHandler.QVSetError(static_cast<std::uint32_t>(kConnectException),
                                      static_cast<std::int32_t>(platform::LastError()), {});
            KeepConnectCause(kConnectException, {});
            return 0;
        });
    return static_cast<HRESULT>(m_errorHandler.QVGetLastError());
}

// Fetches the service's text for its last error while a session exists and stores it with code and
// m_lLastResult. It returns the code so callers can write return Report(...).
HRESULT QVXKavro::Report(HRESULT code) {
    qvString text;
    if (m_hSession != nullptr) {
        ApiBlock report;
        if (saGetLastErrorText(m_hSession, &report.p) == 0) text = report.Text();
    }
    // When the service no longer knows the session, the code becomes kConnectFailed and the
    // session is closed, so the next call logs in again.
    if (m_lLastResult == SA_E_NOT_CONNECTED) {
        // Not the named thing's fault: the service forgot the session and would not take the
        // login again.
        code = kConnectFailed;
        const std::int32_t result = m_lLastResult;
        CloseSession();
        // CloseSession overwrites m_lLastResult with the close result; the earlier value is
        // restored so the stored error names the real cause.
        m_lLastResult = result;
    }
    m_errorHandler.QVSetError(static_cast<std::uint32_t>(code), m_lLastResult, text);
    return code;
}

// The first unsendable name ends the check with kNameRefused. Otherwise it returns S_OK (0), which
// lets callers write if (HRESULT hr = CheckNames(...)) return hr. No service call is made, so a
// refused name costs no connection.
HRESULT QVXKavro::CheckNames(std::initializer_list<qvStringView> names) {
    for (const qvStringView name : names) {
        if (IsSendableName(name)) continue;
        m_lLastResult = SA_E_ARGUMENT;
        m_errorHandler.QVSetError(static_cast<std::uint32_t>(kNameRefused), SA_E_ARGUMENT,
                                  u"A name holds a character it cannot be sent with (|, TAB, CR, LF or NUL)");
        return kNameRefused;
    }
    return S_OK;
}

HRESULT QVXKavro::CheckServer(const qvString& server) {
    std::int32_t exists = 0;
    Track(saServerExists(m_hSession, W(server), &exists));
    // An API failure and an absent server both end as kServerMissing, with the service's text when
    // there is one.
    if (m_lLastResult != 0 || exists == 0) return Report(kServerMissing);
    return S_OK;
}

// The credentials are stored before connecting. If a session is already open, EnsureConnected
// keeps it and the new values take effect only after QVX_Disconnect.
HRESULT STDMETHODCALLTYPE QVXKavro::QVX_Connect(BSTR szAdminHost, USHORT usAdminPort, BSTR szAdminUsername,
                                                BSTR szAdminPassword) {
    return Frame([&] {
        m_strAdminHost = In(szAdminHost);
        m_usAdminPort = usAdminPort;
        m_strAdminUsername = In(szAdminUsername);
        m_strAdminPassword = In(szAdminPassword);
        return EnsureConnected();
    });
}

// Closing with no session is a no-op. The next method that needs the service logs in again with
// the stored credentials.
HRESULT STDMETHODCALLTYPE QVXKavro::QVX_Disconnect() {
    return Frame([&] {
        CloseSession();
        return S_OK;
    });
}

HRESULT STDMETHODCALLTYPE QVXKavro::QVX_GetErrStr(LONG ulRetCode, BSTR* pszErrStr) {
    // A fresh handler turns any code into its text without touching this object's own last error.
    // A null output pointer is accepted, and then nothing is written.
    return Frame([&] {
        qvErrorHandler handler;
        handler.QVSetLastError(static_cast<std::uint32_t>(ulRetCode));
        const qvString report = handler.QVGetErrorText();
        if (pszErrStr != nullptr) *pszErrStr = Out(report);
        return S_OK;
    });
}

// Servers.

HRESULT STDMETHODCALLTYPE QVXKavro::SVR_Create(BSTR szServerName, BSTR szServerIP, USHORT usServerPort,
                                               BSTR szBaseDataDir, USHORT usAuthType) {
    return Frame([&] {
        // The name is checked before connecting, so a refused name fails without a login.
        if (HRESULT hr = CheckNames({Whole(szServerName)})) return hr;
        const qvString server = In(szServerName), host = In(szServerIP), dataDir = In(szBaseDataDir);
        if (HRESULT hr = EnsureConnected()) return hr;
        std::int32_t exists = 0;
        Track(saServerExists(m_hSession, W(server), &exists));
        // Here an existing server is the failure. An API error also ends as kServerExists.
        if (m_lLastResult != 0 || exists != 0) return Report(kServerExists);

        Held<fxServerParams> params = NewServerParams();
        // Defaults go in first, so each caller value below overrides only its own setting.
        params->SetDefaults(0);
        params->SetServerName(server);
        // The caller's address, port, data folder and authentication type; an empty text or 0
        // keeps the default.
        if (!host.empty()) params->SetParam(u"Host", host);
        if (usServerPort != 0) params->SetParam(u"Port", qvFormat(u"%u", usServerPort));
        // After BaseDataDir changes, the three dependent folder settings are written with what
        // their getters return for it.
        if (!dataDir.empty()) {
            params->SetParam(u"BaseDataDir", dataDir);
            params->SetParam(u"UserDataDir", params->GetUserDataDir());
            params->SetParam(u"TempDataDir", params->GetTempDataDir());
            params->SetParam(u"DoveDiroraFolder", params->GetDoveDiroraFolder());
        }
        if (usAuthType != 0) params->SetParam(u"AuthType", qvFormat(u"%u", usAuthType));

        const qvString dbServer = u"(local)\\sqlexpress";
        const qvString none;
        qvString database;
        params->GetStatsDBName(database);
        params->SetDatabaseDSN(database);
        params->SetDBNAME(database);
        // These two results do not end the method; only saServerCreate below decides the result.
        // The test's returned block is freed by ApiBlock.
        Track(saServerCreateDB(m_hSession, W(dbServer), W(none), W(none), W(database)));
        ApiBlock testResult;
        Track(saServerTestSQL(m_hSession, W(dbServer), W(none), W(none), W(database), 1, &testResult.p));

        qvString xml;
        params->GetXML(xml, u"fxServerParams");
        if (Track(saServerCreate(m_hSession, W(server), W(xml))) != 0) return Report(kServerCreateFailed);
        return S_OK;
    });
}

HRESULT STDMETHODCALLTYPE QVXKavro::SVR_Delete(BSTR szServerName) {
    return Frame([&] {
        if (HRESULT hr = CheckNames({Whole(szServerName)})) return hr;
        const qvString server = In(szServerName);
        if (HRESULT hr = EnsureConnected()) return hr;
        if (HRESULT hr = CheckServer(server)) return hr;
        if (Track(saServerDelete(m_hSession, W(server))) != 0) return Report(kServerMissing);
        return S_OK;
    });
}

HRESULT STDMETHODCALLTYPE QVXKavro::SVR_Enum(BSTR* pszServerList) {
    return Frame([&] {
        if (pszServerList == nullptr) return E_POINTER;
        if (HRESULT hr = EnsureConnected()) return hr;
        // The list starts and ends with "|": servers A and B give "|A|B|", and no servers give
        // "|". SA_E_END on the first call means an empty list.
        qvString list = u"|";
        std::vector<saChar> buffer(kEnumBuffer, saChar{0});
        std::uint32_t number = 0;
        saResult result = Track(saServerEnumFirst(m_hSession, buffer.data(), kEnumBuffer, &number));
        if (result != 0 && result != SA_E_END) return Report(kServerMissing);
        // The loop ends at the first nonzero result from the next call, SA_E_END or any other, and
        // the names gathered so far are returned with S_OK.
        while (result == 0) {
            const qvString name = FromApi(buffer.data());
            if (!name.empty()) list += name + u"|";
            result = Track(saServerEnumNext(m_hSession, buffer.data(), kEnumBuffer, &number));
        }
        *pszServerList = Out(list);
        return S_OK;
    });
}

HRESULT STDMETHODCALLTYPE QVXKavro::SVR_Start(BSTR szServerName) {
    return Frame([&] {
        if (HRESULT hr = CheckNames({Whole(szServerName)})) return hr;
        const qvString server = In(szServerName);
        if (HRESULT hr = EnsureConnected()) return hr;
        if (HRESULT hr = CheckServer(server)) return hr;
        if (Track(saServerStart(m_hSession, W(server))) != 0) return Report(kStartFailed);
        return S_OK;
    });
}

HRESULT STDMETHODCALLTYPE QVXKavro::SVR_Stop(BSTR szServerName) {
    return Frame([&] {
        if (HRESULT hr = CheckNames({Whole(szServerName)})) return hr;
        const qvString server = In(szServerName);
        if (HRESULT hr = EnsureConnected()) return hr;
        if (HRESULT hr = CheckServer(server)) return hr;
        if (Track(saServerStop(m_hSession, W(server))) != 0) return Report(kStopFailed);
        return S_OK;
    });
}

HRESULT STDMETHODCALLTYPE QVXKavro::SVR_Restart(BSTR szServerName) {
    return Frame([&] {
        if (HRESULT hr = CheckNames({Whole(szServerName)})) return hr;
        const qvString server = In(szServerName);
        if (HRESULT hr = EnsureConnected()) return hr;
        if (HRESULT hr = CheckServer(server)) return hr;
        if (Track(saServerRestart(m_hSession, W(server), 0)) != 0) return Report(kRestartFailed);
        return S_OK;
    });
}

HRESULT STDMETHODCALLTYPE QVXKavro::SVR_GetAttr(BSTR szServerName, BSTR szAttrName, BSTR* pszAttrValue) {
    return Frame([&] {
        if (pszAttrValue == nullptr) return E_POINTER;
        if (HRESULT hr = CheckNames({Whole(szServerName)})) return hr;
        const qvString server = In(szServerName), key = In(szAttrName);
        // The value is read into 5120 characters and returned up to its terminator.
        constexpr std::uint32_t kSize = 5120;
        std::vector<saChar> buffer(kSize, saChar{0});
        if (HRESULT hr = EnsureConnected()) return hr;
        if (HRESULT hr = CheckServer(server)) return hr;
        if (Track(saServerGetAttr(m_hSession, W(server), W(key), buffer.data(), kSize)) != 0)
            return Report(kSettingFailed);
        *pszAttrValue = Out(FromApi(buffer.data()));
        return S_OK;
    });
}

HRESULT STDMETHODCALLTYPE QVXKavro::SVR_SetAttr(BSTR szServerName, BSTR szAttrName, BSTR szAttrValue) {
    return Frame([&] {
        if (HRESULT hr = CheckNames({Whole(szServerName)})) return hr;
        const qvString server = In(szServerName), key = In(szAttrName), value = In(szAttrValue);
        if (HRESULT hr = EnsureConnected()) return hr;
        if (HRESULT hr = CheckServer(server)) return hr;
        if (Track(saServerSetAttr(m_hSession, W(server), W(key), W(value))) != 0) return Report(kSettingFailed);
        return S_OK;
    });
}

HRESULT STDMETHODCALLTYPE QVXKavro::SVR_GetSessions(BSTR szServerName, BSTR* pszSessionList) {
    return Frame([&] {
        if (pszSessionList == nullptr) return E_POINTER;
        if (HRESULT hr = CheckNames({Whole(szServerName)})) return hr;
        const qvString server = In(szServerName);
        if (HRESULT hr = EnsureConnected()) return hr;
        if (HRESULT hr = CheckServer(server)) return hr;
        ApiBlock raw;
        // A failed statistics request is handed back as its own result code.
        if (const saResult result = Track(saServerGetSessionStats(m_hSession, W(server), &raw.p)); result != 0)
            return static_cast<HRESULT>(result);
        *pszSessionList = Out(qvxBuildSessionList(raw.Text()));
        return S_OK;
    });
}

// Groups.

HRESULT STDMETHODCALLTYPE QVXKavro::GRP_Create(BSTR szServerName, BSTR szGroupName) {
    // The new group's id is received but not used.
    return Frame([&] {
        if (HRESULT hr = CheckNames({Whole(szServerName), Whole(szGroupName)})) return hr;
        const qvString server = In(szServerName), group = In(szGroupName);
        if (HRESULT hr = EnsureConnected()) return hr;
        if (HRESULT hr = CheckServer(server)) return hr;
        std::uint32_t groupId = 0;
        if (Track(saGroupCreate(m_hSession, W(server), W(group), &groupId)) != 0) return Report(kCreateFailed);
        return S_OK;
    });
}

HRESULT STDMETHODCALLTYPE QVXKavro::GRP_Delete(BSTR szServerName, BSTR szGroupName) {
    return Frame([&] {
        if (HRESULT hr = CheckNames({Whole(szServerName), Whole(szGroupName)})) return hr;
        const qvString server = In(szServerName), group = In(szGroupName);
        if (HRESULT hr = EnsureConnected()) return hr;
        if (HRESULT hr = CheckServer(server)) return hr;
        if (Track(saGroupDelete(m_hSession, W(server), W(group))) != 0) return Report(kGroupDeleteFailed);
        return S_OK;
    });
}

HRESULT STDMETHODCALLTYPE QVXKavro::GRP_Enum(BSTR szServerName, BSTR* pszGroupList) {
    return Frame([&] {
        if (pszGroupList == nullptr) return E_POINTER;
        if (HRESULT hr = CheckNames({Whole(szServerName)})) return hr;
        const qvString server = In(szServerName);
        if (HRESULT hr = EnsureConnected()) return hr;
        if (HRESULT hr = CheckServer(server)) return hr;
        // Same shape as SVR_Enum: "|A|B|", or "|" for none.
        qvString list = u"|";
        std::vector<saChar> buffer(kEnumBuffer, saChar{0});
        std::uint32_t number = 0;
        saResult result = Track(saGroupEnumFirst(m_hSession, W(server), buffer.data(), kEnumBuffer, &number));
        if (result != 0 && result != SA_E_END) return Report(kServerMissing);
        while (result == 0) {
            const qvString name = FromApi(buffer.data());
            if (!name.empty()) list += name + u"|";
            result = Track(saGroupEnumNext(m_hSession, buffer.data(), kEnumBuffer, &number));
        }
        *pszGroupList = Out(list);
        return S_OK;
    });
}

HRESULT STDMETHODCALLTYPE QVXKavro::GRP_GetMembers(BSTR szServerName, BSTR szGroupName, BSTR* pszMembers) {
    return Frame([&] {
        if (pszMembers == nullptr) return E_POINTER;
        if (HRESULT hr = CheckNames({Whole(szServerName), Whole(szGroupName)})) return hr;
        const qvString server = In(szServerName), group = In(szGroupName);
        if (HRESULT hr = EnsureConnected()) return hr;
        if (HRESULT hr = CheckServer(server)) return hr;
        // Unlike the other enumerations there is no leading "|": members A and B give "A|B|", and
        // none give an empty string.
        qvString list;
        std::vector<saChar> buffer(kEnumBuffer, saChar{0});
        std::uint32_t number = 0;
        saResult result =
            Track(saGroupMembersFirst(m_hSession, W(server), W(group), buffer.data(), kEnumBuffer, &number));
        if (result != 0 && result != SA_E_END) return Report(kServerMissing);
        while (result == 0) {
            const qvString name = FromApi(buffer.data());
            if (!name.empty()) list += name + u"|";
            result = Track(saGroupMembersNext(m_hSession, buffer.data(), kEnumBuffer, &number));
        }
        *pszMembers = Out(list);
        return S_OK;
    });
}

HRESULT STDMETHODCALLTYPE QVXKavro::GRP_SetMembers(BSTR szServerName, BSTR szGroupName, BSTR szMembers) {
    return Frame([&] {
        if (HRESULT hr = CheckNames({Whole(szServerName), Whole(szGroupName)})) return hr;
        const qvString server = In(szServerName), group = In(szGroupName);
        // Whole keeps embedded NULs, so the entry checks below see them rather than a text cut
        // short.
        qvString members(Whole(szMembers));
        // Each entry is a user's number (all digits) or a user's name, which becomes its number.
        // Every entry is checked before anything is written: an unknown name fails the call
        // and the group keeps its members.
        std::vector<qvString> entries;
        // The loop runs to start == size so the last entry is read. For example, "|12|ann||" gives
        // the entries "12" and "ann", and an empty text gives none.
        for (std::size_t start = 0; start <= members.size();) {
            std::size_t end = members.find(u'|', start);
            if (end == qvString::npos) end = members.size();
            if (end > start) entries.emplace_back(members.substr(start, end - start));
            start = end + 1;
        }
        for (const qvString& entry : entries)
            if (HRESULT hr = CheckNames({entry})) return hr;
        if (HRESULT hr = EnsureConnected()) return hr;
        if (HRESULT hr = CheckServer(server)) return hr;
        // The group settings are bound to a fresh server settings object, which the Held pointers
        // release on every return.
        Held<fxServerParams> owner = NewServerParams();
        Held<fxGroupParams> groupParams(new fxGroupParams(owner.get()));
        if (Track(saGroupGetParams(m_hSession, W(server), W(group), nullptr, groupParams.get())) != 0)
            return Report(kServerMissing);

        // Each entry becomes its number. For example, "12|ann" with ann's UserId 34 gives
        // "|12|34|".
        qvString ids = u"|";
        for (const qvString& entry : entries) {
            std::uint32_t id = 0;
            if (!ParseUserNumber(entry, id)) {
                Held<fxUserParams> user(new fxUserParams(owner.get()));
                if (Track(saUserGetParams(m_hSession, W(server), W(entry), nullptr, user.get())) != 0)
                    return Report(kSettingFailed);
                id = user->GetUInt(kUserId, 0);
                // A user whose UserId reads as 0 or is absent cannot be written as a member, so
                // the call fails before anything is written.
                if (id == 0) return Report(kSettingFailed);
            }
            ids += qvFormat(u"%u|", id);
        }
        members = ids;
        groupParams->SetValue(u"Members", members);
        // The group is named by the id read back with its settings, not by its name.
        if (Track(saGroupSetParams(m_hSession, W(server), groupParams->GetGroupId(), nullptr, groupParams.get())) != 0)
            return Report(kServerMissing);
        return S_OK;
    });
}

HRESULT STDMETHODCALLTYPE QVXKavro::GRP_GetAttr(BSTR szServerName, BSTR szGroupName, BSTR szAttrName,
                                                BSTR* pszAttrValue) {
    return Frame([&] {
        if (pszAttrValue == nullptr) return E_POINTER;
        if (HRESULT hr = CheckNames({Whole(szServerName), Whole(szGroupName)})) return hr;
        const qvString server = In(szServerName), group = In(szGroupName), key = In(szAttrName);
        // "Members" in any case goes to GRP_GetMembers through the interface, which runs in its
        // own Frame and writes the same output.
        if (EqualsNoCase(key, u"Members"))
            return static_cast<IQVXKavro*>(this)->GRP_GetMembers(szServerName, szGroupName, pszAttrValue);
        if (HRESULT hr = EnsureConnected()) return hr;
        if (HRESULT hr = CheckServer(server)) return hr;
        Held<fxServerParams> owner = NewServerParams();
        Held<fxGroupParams> groupParams(new fxGroupParams(owner.get()));
        if (Track(saGroupGetParams(m_hSession, W(server), W(group), nullptr, groupParams.get())) != 0)
            return Report(kSettingFailed);
        Held<qvBaseParamList> copy(new qvBaseParamList());
        // FindName maps the caller's key to the stored spelling, which Lookup then reads. When the
        // key is not found, the method returns S_OK and leaves *pszAttrValue as the caller set it.
        groupParams->CopyTo(*copy);
        qvString stored, value;
        if (copy->FindName(key, stored) && copy->Lookup(stored, &value)) *pszAttrValue = Out(value);
        return S_OK;
    });
}

HRESULT STDMETHODCALLTYPE QVXKavro::GRP_SetAttr(BSTR szServerName, BSTR szGroupName, BSTR szAttrName,
                                                BSTR szAttrValue) {
    return Frame([&] {
        if (HRESULT hr = CheckNames({Whole(szServerName), Whole(szGroupName)})) return hr;
        const qvString server = In(szServerName), group = In(szGroupName), key = In(szAttrName),
                       value = In(szAttrValue);
        if (EqualsNoCase(key, u"Members"))
            return static_cast<IQVXKavro*>(this)->GRP_SetMembers(szServerName, szGroupName, szAttrValue);
        // A new name is a name the object sends.
        if (EqualsNoCase(key, u"GroupName"))
            if (HRESULT hr = CheckNames({Whole(szAttrValue)})) return hr;
        if (HRESULT hr = EnsureConnected()) return hr;
        if (HRESULT hr = CheckServer(server)) return hr;
        // The group's id is read with the key: the write names the group by it.
        const saChar* readKeys[] = {W(key), W(kGroupId), nullptr};
        const saChar* writeKeys[] = {W(key), nullptr};
        Held<fxServerParams> owner = NewServerParams();
        Held<fxGroupParams> groupParams(new fxGroupParams(owner.get()));
        if (Track(saGroupGetParams(m_hSession, W(server), W(group), readKeys, groupParams.get())) != 0)
            return Report(kServerMissing);
        groupParams->SetParam(key, value);
        if (Track(saGroupSetParams(m_hSession, W(server), groupParams->GetGroupId(), writeKeys, groupParams.get())) !=
            0)
            return Report(kSettingFailed);
        return S_OK;
    });
}

// Users.

HRESULT STDMETHODCALLTYPE QVXKavro::USR_Create(BSTR szServerName, BSTR szUserName, BSTR szPassword) {
    return Frame([&] {
        if (HRESULT hr = CheckNames({Whole(szServerName), Whole(szUserName)})) return hr;
        const qvString server = In(szServerName), user = In(szUserName), password = In(szPassword);
        if (HRESULT hr = EnsureConnected()) return hr;
        if (HRESULT hr = CheckServer(server)) return hr;
        Held<fxServerParams> owner = NewServerParams();
        Held<fxUserParams> userParams(new fxUserParams(owner.get()));
        userParams->SetUsername(user);
        // A password that cannot be sealed is not dropped silently: no user is created without it.
        if (const std::uint32_t sealed = userParams->SetPassword(password); sealed != 0) {
            m_errorHandler.QVSetError(static_cast<std::uint32_t>(kCreateFailed), static_cast<std::int32_t>(sealed),
                                      userParams->QVGetErrorText());
            return kCreateFailed;
        }
        qvString xml;
        userParams->GetXML(xml, fxUserParams::kTag);
        if (Track(saUserCreate(m_hSession, W(server), W(user), W(xml))) != 0) return Report(kCreateFailed);
        return S_OK;
    });
}

HRESULT STDMETHODCALLTYPE QVXKavro::USR_Delete(BSTR szServerName, BSTR szUserName) {
    return Frame([&] {
        if (HRESULT hr = CheckNames({Whole(szServerName), Whole(szUserName)})) return hr;
        const qvString server = In(szServerName), user = In(szUserName);
        if (HRESULT hr = EnsureConnected()) return hr;
        if (HRESULT hr = CheckServer(server)) return hr;
        if (Track(saUserDelete(m_hSession, W(server), W(user))) != 0) return Report(kUserFailed);
        return S_OK;
    });
}

HRESULT STDMETHODCALLTYPE QVXKavro::USR_Enum(BSTR szServerName, BSTR* pszUserList) {
    return Frame([&] {
        if (pszUserList == nullptr) return E_POINTER;
        if (HRESULT hr = CheckNames({Whole(szServerName)})) return hr;
        const qvString server = In(szServerName);
        if (HRESULT hr = EnsureConnected()) return hr;
        if (HRESULT hr = CheckServer(server)) return hr;
        ApiBlock raw;
        if (Track(saUserEnum(m_hSession, W(server), &raw.p)) != 0) return Report(kServerMissing);
        // Pairs of id and name: the names are the second, fourth, ... fields.
        const qvString pairs = raw.Text();
        qvTokens tokens;
        const int count = tokens.Split(qvStringView(pairs), u"|");
        qvString list;
        for (int i = 1; i < count; i += 2) {
            const qvStringView name = tokens.GetToken(i);
            if (!name.empty()) {
                list += name;
                list += u'|';
            }
        }
        *pszUserList = Out(list);
        return S_OK;
    });
}

HRESULT STDMETHODCALLTYPE QVXKavro::USR_GetAttr(BSTR szServerName, BSTR szUserName, BSTR szAttrName,
                                                BSTR* pszAttrValue) {
    return Frame([&] {
        if (pszAttrValue == nullptr) return E_POINTER;
        if (HRESULT hr = CheckNames({Whole(szServerName), Whole(szUserName)})) return hr;
        const qvString server = In(szServerName), user = In(szUserName), key = In(szAttrName);
        if (EqualsNoCase(key, u"Membership")) {
            if (HRESULT hr = EnsureConnected()) return hr;
            if (HRESULT hr = CheckServer(server)) return hr;
            Held<fxServerParams> serverParams = NewServerParams();
            // Only a failure of this read matters here; it stops the method before the groups are
            // asked for.
            if (Track(saServerGetParams(m_hSession, W(server), nullptr, serverParams.get())) != 0)
                return Report(kServerMissing);
            ApiBlock groups;
            if (const saResult result = Track(saUserGetGroups(m_hSession, W(server), W(user), &groups.p)); result != 0) {
                // This failure stores the raw result with kUserFailed and no service text.
                m_errorHandler.QVSetError(static_cast<std::uint32_t>(kUserFailed), result, {});
                return kUserFailed;
            }
            *pszAttrValue = Out(groups.Text());
            return S_OK;
        }
        constexpr std::uint32_t kSize = 4096;
        std::vector<saChar> buffer(kSize, saChar{0});
        if (HRESULT hr = EnsureConnected()) return hr;
        if (HRESULT hr = CheckServer(server)) return hr;
        if (Track(saUserGetAttr(m_hSession, W(server), W(user), W(key), buffer.data(), kSize)) != 0)
            return Report(kSettingFailed);
        *pszAttrValue = Out(FromApi(buffer.data()));
        return S_OK;
    });
}

HRESULT STDMETHODCALLTYPE QVXKavro::USR_SetAttr(BSTR szServerName, BSTR szUserName, BSTR szAttrName,
                                                BSTR szAttrValue) {
    return Frame([&] {
        if (HRESULT hr = CheckNames({Whole(szServerName), Whole(szUserName)})) return hr;
        const qvString server = In(szServerName), user = In(szUserName), key = In(szAttrName);
        qvString value = In(szAttrValue);
        if (EqualsNoCase(key, u"Username")) {
            if (HRESULT hr = CheckNames({Whole(szAttrValue)})) return hr;  // a new name
        } else if (EqualsNoCase(key, u"Membership")) {
            // Group names joined with "|".
            const qvString groups(Whole(szAttrValue));
            // "|" separates the group names, so only TAB, CR, LF and NUL are refused here, through
            // CheckNames so the error is recorded as for any other name.
            if (groups.find_first_of(qvStringView(u"\t\r\n\0", 4)) != qvString::npos) return CheckNames({groups});
        }
        if (HRESULT hr = EnsureConnected()) return hr;
        if (HRESULT hr = CheckServer(server)) return hr;
        if (!EqualsNoCase(key, u"Membership")) {
            // Any other key is sent with its value read up to the first NUL.
            if (Track(saUserSetAttr(m_hSession, W(server), W(user), W(key), W(value))) != 0)
                return Report(kSettingFailed);
            return S_OK;
        }
        // Membership: adds the user to every group named (and to Everyone); removes nothing.
        Held<fxServerParams> serverParams = NewServerParams();
        if (Track(saServerGetParams(m_hSession, W(server), nullptr, serverParams.get())) != 0)
            return Report(kServerMissing);
        Held<fxUserParams> userParams(new fxUserParams(serverParams.get()));
        if (Track(saUserGetParams(m_hSession, W(server), W(user), nullptr, userParams.get())) != 0) {
            // A user who cannot be read is stored as kUserFailed with sub-error 0.
            m_errorHandler.QVSetError(static_cast<std::uint32_t>(kUserFailed), 0, {});
            return kUserFailed;
        }
        // For example, "Sales" becomes "Sales|" and then "Sales|Everyone|".
        if (!EndsWithBar(value)) value += u'|';
        if (value.find(u"Everyone|") == qvString::npos) value += u"Everyone|";
        qvTokens tokens;
        const int count = tokens.Split(qvStringView(value), u"|");
        saResult firstFailure = 0;
        for (int i = 0; i < count; ++i) {
            const qvString group(tokens.GetToken(i));
            if (group.empty()) continue;
            // The user's whole name, ";" included: it names one user.
            const saResult result = Track(saGroupAddMember(m_hSession, W(server), W(group), W(user)));
            // Every group is tried even after a failure; the first failing result is the one
            // reported.
            if (result != 0 && firstFailure == 0) firstFailure = result;
        }
        if (firstFailure != 0) {
            m_lLastResult = firstFailure;
            return Report(kSettingFailed);
        }
        return S_OK;
    });
}

}  // namespace qvx
