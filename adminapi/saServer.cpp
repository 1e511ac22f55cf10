// The server functions: existence, creation, deletion, start, stop, restart, enumeration,
// settings, the database preparation requests and the session statistics.
#include "adminapi/saParamXml.h"
#include "adminapi/saParams.h"
#include "adminapi/saSupport.h"
#include "foundation/qvuStrings.h"
#include "params/fxServerParams.h"

using namespace qvx;

namespace {

// Runs the server commands of the Administration API over a session. Each function enters the
// session with saEnterServer when it names a server, or with saEnter for the database requests and
// the enumeration. It then runs one command with Execute and turns a refusal into a result code
// with saFailed, which also leaves the error text in the session. Results are read from field 0 of
// the reply. CREATE, DELETE and SETPARAM drop the session's cached copy of the server with
// DropServer. saServerEnumFirst fills the session's server list and resets m_nServerCursor, and
// saServerEnumNext walks that list, so EnumFirst must come first. kServerTag is the element name
// of the server set in GCFG replies and in GETPARAM and SETPARAM requests.
constexpr char16_t kServerTag[] = u"fxServerParams";

// One server action ("CREATE", "DELETE", "START", "STOP", "RESTART"): 1029 when it fails.
saResult ServerAction(saHandle handle, const saChar* server, const char16_t* command, qvStringView arguments) {
    CsaHttpSession* session = nullptr;
    // saEnterServer sets `session` only when it returns SA_OK. Its own codes pass through
    // unchanged: SA_E_HANDLE for a null handle, and SA_E_SERVER for a null or empty server name,
    // as the tests show.
    if (const saResult result = saEnterServer(handle, server, session); result != SA_OK) return result;
    const bool done = session->Execute(u"SVR", command, arguments);
    // This runs before the result is checked, so the cached server is dropped even when DELETE is
    // refused.
    if (command == qvStringView(u"DELETE")) session->DropServer(saIn(server));
    if (!done) return saFailed(*session, SA_E_SERVER_ACTION);
    return SA_OK;
}

saResult StartOrStop(saHandle handle, const saChar* server, bool start) {
    // START and STOP send no arguments and share ServerAction's mapping of a failure to
    // SA_E_SERVER_ACTION.
    return ServerAction(handle, server, start ? u"START" : u"STOP", u"");
}

// The database texts are "|"-joined: a value holding "|" would shift the fields the service
// reads, so it is refused.
bool IsDatabaseValue(const saChar* value) {
    // Null is refused, but an empty text passes and becomes an empty field, so user "" and
    // password "" give "db1|||kavro|".
    return value != nullptr && qvStringView(saIn(value)).find(u'|') == qvStringView::npos;
}

}  // namespace

extern "C" {

saResult saServerExists(saHandle handle, const saChar* server, int32_t* exists) {
    return saGuarded([&]() -> saResult {
        CsaHttpSession* session = nullptr;
        if (const saResult result = saEnterServer(handle, server, session); result != SA_OK) return result;
        // A failed command returns before the write, so *exists keeps whatever the caller put
        // there.
        if (!session->Execute(u"SVR", u"EXISTS", u"")) return saFailed(*session, SA_E_COMMAND);
        // `exists` may be null: the command is still sent, and only the answer is dropped.
        if (exists) *exists = session->GetFieldInt(0);
        return SA_OK;
    });
}

saResult saServerCreate(saHandle handle, const saChar* server, const saChar* settingsXml) {
    return saGuarded([&]() -> saResult {
        CsaHttpSession* session = nullptr;
        if (const saResult result = saEnterServer(handle, server, session); result != SA_OK) return result;
        // The XML is checked after entering, so handle and server errors come first.
        if (settingsXml == nullptr) return SA_E_ARGUMENT;
        const bool created = session->Execute(u"SVR", u"CREATE", saIn(settingsXml));
        // This runs whether or not CREATE succeeded.
        session->DropServer(saIn(server));  // defaults read while it did not exist must go
        if (!created) return saFailed(*session, SA_E_SERVER_ACTION);
        return SA_OK;
    });
}

saResult saServerDelete(saHandle handle, const saChar* server) {
    return saGuarded([&] { return ServerAction(handle, server, u"DELETE", u""); });
}

saResult saServerStart(saHandle handle, const saChar* server) {
    return saGuarded([&] { return StartOrStop(handle, server, true); });
}

saResult saServerStop(saHandle handle, const saChar* server) {
    return saGuarded([&] { return StartOrStop(handle, server, false); });
}

saResult saServerRestart(saHandle handle, const saChar* server, uint32_t number) {
    // %u writes the full unsigned range in decimal, so 4000000000 goes out as "4000000000" and is
    // never shown as a negative number.
    return saGuarded([&] { return ServerAction(handle, server, u"RESTART", qvFormat(u"%u", number)); });
}

saResult saServerEnumFirst(saHandle handle, saChar* buffer, uint32_t size, uint32_t* serverId) {
    return saGuarded([&]() -> saResult {
        CsaHttpSession* session = nullptr;
        // The arguments are checked before the list request, so a null buffer or id sends nothing.
        if (const saResult result = saEnter(handle, session); result != SA_OK) return result;
        if (buffer == nullptr || serverId == nullptr) return SA_E_ARGUMENT;
        if (!session->EnumServers(session->Servers())) {
            return saFailed(*session, SA_E_SERVER);
        }
        // The cursor is reset only after a successful refresh. For an empty list, the call to
        // EnumNext returns SA_E_END at once.
        session->m_nServerCursor = 0;
        return saServerEnumNext(handle, buffer, size, serverId);
    });
}

saResult saServerEnumNext(saHandle handle, saChar* buffer, uint32_t size, uint32_t* serverId) {
    return saGuarded([&]() -> saResult {
        CsaHttpSession* session = nullptr;
        if (const saResult result = saEnter(handle, session); result != SA_OK) return result;
        // Checked before the cursor moves, so a bad call loses no entry.
        if (buffer == nullptr || serverId == nullptr) return SA_E_ARGUMENT;
        // A size of 0 leaves no room even for the terminator.
        if (size == 0) return SA_E_BUFFER;
        const pwServerList& servers = session->Servers();
        // The list keeps names and ids aligned: the count never reaches past the names.
        if (session->m_nServerCursor < 0 || session->m_nServerCursor >= servers.GetCount()) return SA_E_END;
        // The cursor moves past the entry even when the name is cut short in the buffer.
        const int index = session->m_nServerCursor++;
        *serverId = servers.GetId(index);
        // Copies as much of the name as fits and always ends it: "Main Site" into size 4 gives
        // "Mai", and into size 1 gives "".
        return saTruncatingCopy(buffer, size, servers.GetName(index));
    });
}

saResult saServerGetAttr(saHandle handle, const saChar* server, const saChar* key, saChar* buffer, uint32_t size) {
    return saGuarded([&]() -> saResult {
        CsaHttpSession* session = nullptr;
        if (const saResult result = saEnterServer(handle, server, session); result != SA_OK) return result;
        if (key == nullptr || buffer == nullptr) return SA_E_ARGUMENT;
        // Read afresh each time into a set of its own: settings read before (of this server or
        // another) never stand in for a server whose settings cannot be read.
        if (!session->Execute(u"SVR", u"GCFG", u"")) return saFailed(*session, SA_E_COMMAND);
        // The set lives only for this call, and saParamsPtr releases it.
        saParamsPtr<fxServerParams> params(new fxServerParams);
        params->SetXML(session->GetField(0), kServerTag);
        qvString value;
        // For a key the set does not hold, the buffer is left untouched.
        if (!params->GetParam(saIn(key), value)) return SA_E_NO_SETTING;
        // The whole value and its terminator must fit, or the result is SA_E_BUFFER and the buffer
        // stays as it was. For example, "12345" needs 6 characters.
        return saCheckedCopy(buffer, size, value);
    });
}

saResult saServerSetAttr(saHandle handle, const saChar* server, const saChar* key, const saChar* value) {
    return saGuarded([&]() -> saResult {
        CsaHttpSession* session = nullptr;
        if (const saResult result = saEnterServer(handle, server, session); result != SA_OK) return result;
        // An empty value is allowed and is sent as an empty element, "<Port/>".
        if (saIsEmpty(key) || value == nullptr || !saIsKeyName(saIn(key))) return SA_E_ARGUMENT;
        qvString element;
        // The value is encoded into the element, so "21 21" is sent as <Port>21%2021</Port>.
        MakeXMLElement(element, saIn(key), saIn(value));
        const bool set = session->Execute(u"SVR", u"SETPARAM", saParamRequest(u"SETPARAM", u"", kServerTag, element));
        session->DropServer(saIn(server));  // its groups and users inherit from it
        if (!set) return saFailed(*session, SA_E_COMMAND);
        return SA_OK;
    });
}

saResult saServerCreateDB(saHandle handle, const saChar* dbServer, const saChar* user, const saChar* password,
                          const saChar* database) {
    return saGuarded([&]() -> saResult {
        CsaHttpSession* session = nullptr;
        // DOM commands name no server, so the server field of the request stays empty.
        if (const saResult result = saEnter(handle, session); result != SA_OK) return result;
        if (!IsDatabaseValue(dbServer) || !IsDatabaseValue(user) || !IsDatabaseValue(password) ||
            !IsDatabaseValue(database))
            return SA_E_ARGUMENT;
        const qvString text =
            qvFormat(u"%s|%s|%s|%s|", saIn(dbServer), saIn(user), saIn(password), saIn(database));
        if (!session->Execute(u"DOM", u"CREATEDB", text)) return saFailed(*session, SA_E_COMMAND);
        return SA_OK;
    });
}

saResult saServerTestSQL(saHandle handle, const saChar* dbServer, const saChar* user, const saChar* password,
                         const saChar* database, uint32_t number, saChar** result) {
    return saGuarded([&]() -> saResult {
        CsaHttpSession* session = nullptr;
        if (const saResult entered = saEnter(handle, session); entered != SA_OK) return entered;
        if (result == nullptr || !IsDatabaseValue(dbServer) || !IsDatabaseValue(user) ||
            !IsDatabaseValue(password) || !IsDatabaseValue(database))
            return SA_E_ARGUMENT;
        const qvString text =
            qvFormat(u"%s|%s|%s|%s|%u|", saIn(dbServer), saIn(user), saIn(password), saIn(database), number);
        if (!session->Execute(u"DOM", u"TESTSQL", text)) return saFailed(*session, SA_E_COMMAND);
        // The caller receives a new text and frees it with saFree.
        return saNewText(session->GetField(0), result);
    });
}

saResult saServerGetSessionStats(saHandle handle, const saChar* server, saChar** stats) {
    return saGuarded([&]() -> saResult {
        CsaHttpSession* session = nullptr;
        if (const saResult result = saEnterServer(handle, server, session); result != SA_OK) return result;
        if (stats == nullptr) return SA_E_ARGUMENT;
        if (!session->Execute(u"SVR", u"GSSTAT", u"")) return saFailed(*session, SA_E_COMMAND);
        return saNewText(session->GetField(0), stats);
    });
}

}  // extern "C"

// For the whole set, GCFG's reply replaces the set through SetXML. For chosen keys, one GETPARAM
// asks only for those keys and sets just the values in its reply. A key that is not an element
// name stops the call in saEmptyElements before any request is sent. A reply that does not parse
// still returns SA_OK and leaves the set as it was.
saResult saServerGetParams(saHandle handle, const saChar* server, const saChar* const* keys, fxServerParams* set) {
    return saGuarded([&]() -> saResult {
        CsaHttpSession* session = nullptr;
        if (const saResult result = saEnterServer(handle, server, session); result != SA_OK) return result;
        if (set == nullptr) return SA_E_ARGUMENT;
        if (saIsWholeSet(keys)) {
            if (!session->Execute(u"SVR", u"GCFG", u"")) return saFailed(*session, SA_E_COMMAND);
            set->SetXML(session->GetField(0), kServerTag);
            return SA_OK;
        }
        qvString elements;
        if (const saResult result = saEmptyElements(keys, elements); result != SA_OK) return result;
        if (!session->Execute(u"SVR", u"GETPARAM", saParamRequest(u"GETPARAM", u"", kServerTag, elements)))
            return saFailed(*session, SA_E_COMMAND);
        saReadParamReply(*session, kServerTag, *set);
        return SA_OK;
    });
}
