// The user functions: creation, deletion, the server's user list, a user's groups and a user's
// settings.
#include <ctime>

#include "adminapi/saParamXml.h"
#include "adminapi/saParams.h"
#include "adminapi/saSupport.h"
#include "foundation/qvNumbers.h"
#include "foundation/qvXMLParser.h"
#include "foundation/qvuStrings.h"
#include "params/fxUserParams.h"

using namespace qvx;

namespace {

// Element name that wraps the settings in SETPARAM and GETPARAM requests and that
// saUserReadOwnParams looks for as the root of a GCFG reply.
constexpr char16_t kUserTag[] = u"fxUserParams";
// A key that is never read or written as a plain setting: the get and set functions send it
// through GetPassword and SetPassword instead.
constexpr char16_t kPasswordKey[] = u"CreationDateTime";
constexpr char16_t kPassChangeKey[] = u"PassChangeDate";
constexpr char16_t kUserNameKey[] = u"Username";

// True when the name holds a TAB, CR or LF, any of which would split or end a field of the
// tab-separated argument text.
bool HoldsFieldBreak(const saChar* name) {
    return qvStringView(saIn(name)).find_first_of(u"\t\r\n") != qvStringView::npos;
}

// Builds the Username element that heads a parameter request, so the service knows which user's
// set it concerns.
qvString UserHead(const saChar* user) {
    qvString head;
    return MakeXMLElement(head, u"Username", saIn(user));
}

// The changes a SETPARAM request carries, as (key, value) pairs in the set's text form.
struct Change {
    qvString key;
    qvString value;
};

}  // namespace

extern "C" {

saResult saUserCreate(saHandle handle, const saChar* server, const saChar* user, const saChar* settingsXml) {
    return saGuarded([&]() -> saResult {
        CsaHttpSession* session = nullptr;
        if (const saResult result = saEnterServer(handle, server, session); result != SA_OK) return result;
        // The name is the first field of the argument text: a TAB in it would shift the fields.
        if (saIsEmpty(user) || settingsXml == nullptr || HoldsFieldBreak(user)) return SA_E_ARGUMENT;
        // The argument text is the user name and the settings XML as two tab-separated fields.
        const bool created = session->Execute(u"USR", u"CREATE", qvFormat(u"%s\t%s", saIn(user), saIn(settingsXml)));
        session->DropUser(saIn(user));  // a user of the same name read before is another user
        // A failure leaves m_bUserListStale as it was; only a created user marks it.
        if (!created) return saFailed(*session, SA_E_CREATE);
        session->m_bUserListStale = 1;
        return SA_OK;
    });
}

saResult saUserDelete(saHandle handle, const saChar* server, const saChar* user) {
    return saGuarded([&]() -> saResult {
        CsaHttpSession* session = nullptr;
        if (const saResult result = saEnterServer(handle, server, session); result != SA_OK) return result;
        // Only a null user is refused here; unlike saUserCreate, an empty name goes to the service
        // as it is.
        if (user == nullptr) return SA_E_ARGUMENT;
        const bool deleted = session->Execute(u"USR", u"DELETE", saIn(user));
        session->DropItemsOf(saIn(server));  // the user, and its groups' Members
        if (!deleted) return saFailed(*session, SA_E_COMMAND);
        session->m_bUserListStale = 1;
        return SA_OK;
    });
}

saResult saUserEnum(saHandle handle, const saChar* server, saChar** list) {
    return saGuarded([&]() -> saResult {
        CsaHttpSession* session = nullptr;
        if (const saResult result = saEnterServer(handle, server, session); result != SA_OK) return result;
        if (list == nullptr) return SA_E_ARGUMENT;
        // The login is checked before any list is loaded, so an unconnected session gives
        // SA_E_NOT_CONNECTED without sending a request.
        if (!session->m_bLoggedIn) return SA_E_NOT_CONNECTED;
        if (!session->LoadUserLists(saIn(server))) return saFailed(*session, SA_E_COMMAND);
        const pwIdNameList& users = session->Lists().Users();
        qvString text;
        std::uint32_t id = 0;
        qvString name;
        // Each entry becomes "id|name|", so users 3 "ann" and 7 "bob" give "3|ann|7|bob|", and an
        // empty list gives an empty text.
        for (int i = 0; users.GetEntry(i, id, name); ++i) text += qvFormat(u"%u|%s|", id, name);
        return saNewText(text, list);
    });
}

saResult saUserGetGroups(saHandle handle, const saChar* server, const saChar* user, saChar** groups) {
    return saGuarded([&]() -> saResult {
        CsaHttpSession* session = nullptr;
        if (const saResult result = saEnterServer(handle, server, session); result != SA_OK) return result;
        if (groups == nullptr) return SA_E_ARGUMENT;
        // A failed load is recorded through saFailed, but only a lost session ends the call here;
        // any other failure falls through to the presence check below.
        if (!session->LoadUserLists(saIn(server)) && saFailed(*session, SA_E_LISTS) == SA_E_NOT_CONNECTED)
            return SA_E_NOT_CONNECTED;
        const pwIdNameList& list = session->Lists().Groups();
        // Group lists that were never loaded give SA_E_LISTS, even when the load above failed for
        // another reason.
        if (!list.IsPresent()) return SA_E_LISTS;
        // A null user is not an error: the caller gets an empty text in a new block.
        if (user == nullptr) return saNewText(u"", groups);
        // The user's settings read afresh (they carry its Membership).
        fxUserParams* params = session->FetchUser(saIn(user), true);
        if (params == nullptr) return saFailed(*session, SA_E_COMMAND);
        qvTokens ids(u"|");
        // Membership is a '|'-separated list of group ids; with "4|9", group 4 named "ops" and 9
        // absent from the list, the text becomes "4|ops|".
        const int count = ids.Split(params->GetMembership());
        qvString text;
        qvString name;
        for (int i = 0; i < count; ++i) {
            const auto id = static_cast<std::uint32_t>(qvParseInt(ids.GetToken(i)));
            // Each group found through the group list's id index; unknown ids are passed over.
            if (list.LookupName(id, name)) text += qvFormat(u"%u|%s|", id, name);
        }
        return saNewText(text, groups);
    });
}

saResult saUserGetAttr(saHandle handle, const saChar* server, const saChar* user, const saChar* key,
                       saChar* buffer, uint32_t size) {
    return saGuarded([&]() -> saResult {
        CsaHttpSession* session = nullptr;
        if (const saResult result = saEnterServer(handle, server, session); result != SA_OK) return result;
        if (user == nullptr || key == nullptr || buffer == nullptr) return SA_E_ARGUMENT;
        // Without m_pUserParams the call ends as not connected before any request is sent.
        if (!session->m_pUserParams) return SA_E_NOT_CONNECTED;
        // A user whose settings cannot be read has no values to give.
        fxUserParams* params = session->FetchUser(saIn(user), false);
        if (params == nullptr) return saFailed(*session, SA_E_COMMAND);
        qvString value;
        // CreationDateTime goes through GetPassword, whose error is copied to the session; any
        // other key must already be in the set, otherwise SA_E_NO_SETTING.
        if (EqualsNoCase(saIn(key), kPasswordKey)) {
            if (params->GetPassword(value) != 0) {
                session->QVCopyError(*params);
                return SA_E_COMMAND;
            }
        } else if (!params->GetParam(saIn(key), value)) {
            return SA_E_NO_SETTING;
        }
        // A value too long for the caller's buffer gives SA_E_BUFFER with the buffer untouched.
        return saCheckedCopy(buffer, size, value);
    });
}

saResult saUserSetAttr(saHandle handle, const saChar* server, const saChar* user, const saChar* key,
                       const saChar* value) {
    return saGuarded([&]() -> saResult {
        CsaHttpSession* session = nullptr;
        if (const saResult result = saEnterServer(handle, server, session); result != SA_OK) return result;
        if (user == nullptr || key == nullptr || value == nullptr) return SA_E_ARGUMENT;
        const qvStringView name(saIn(key));
        // The key must pass saIsKeyName before any settings are fetched or sent.
        if (!saIsKeyName(name)) return SA_E_ARGUMENT;
        fxUserParams* params = session->FetchUser(saIn(user), false);
        if (params == nullptr) return saFailed(*session, SA_E_COMMAND);

        // The change is worked out beside the cached set, sent, and made in the cache only when
        // the service took it.
        std::vector<Change> changes;
        if (EqualsNoCase(name, kPasswordKey)) {
            // The password is sealed in a scratch set, so a failed seal or a refused request never
            // changes the cached set.
            saParamsPtr<fxUserParams> sealed(new fxUserParams(nullptr));
            if (sealed->SetPassword(saIn(value)) != 0) {
                session->QVCopyError(*sealed);
                return SA_E_COMMAND;
            }
            changes.push_back({kPasswordKey, sealed->GetValue(kPasswordKey)});
            // Setting the password also sends PassChangeDate as the current time in seconds,
            // written as a 32-bit integer.
            changes.push_back({kPassChangeKey, qvFormat(u"%d", static_cast<std::int32_t>(std::time(nullptr)))});
        } else {
            qvString current;
            // Only a key the cached set already holds can be set, and this is checked before
            // anything is sent.
            if (!params->GetParam(name, current)) return SA_E_NO_SETTING;
            changes.push_back({qvString(name), qvString(saIn(value))});
        }

        qvString elements;
        qvString element;
        for (const Change& change : changes) elements += MakeXMLElement(element, change.key, change.value);
        // All changes go out in one SETPARAM request; if the service refuses it, the cached set
        // keeps its old values.
        if (!session->Execute(u"USR", u"SETPARAM", saParamRequest(u"SETPARAM", UserHead(user), kUserTag, elements)))
            return saFailed(*session, SA_E_COMMAND);
        // After a rename the cached set is not updated: both the old and the new name's entries
        // are dropped, so the next read fetches them again.
        if (EqualsNoCase(name, kUserNameKey)) {
            // A rename: the set is the user's under its new name, and neither name's entry stays.
            session->DropUser(saIn(user));
            session->DropUser(saIn(value));
            session->m_bUserListStale = 1;
            return SA_OK;
        }
        for (const Change& change : changes) {
            // The two password keys are stored as their raw sealed and numeric texts through
            // SetValue; any other key goes through SetParam.
            if (change.key == kPasswordKey || change.key == kPassChangeKey) {
                params->SetValue(change.key, change.value);
            } else {
                params->SetParam(qvStringView(change.key), qvStringView(change.value));
            }
        }
        return SA_OK;
    });
}

}  // extern "C"

saResult saServerGetLists(saHandle handle, const saChar* server, std::shared_ptr<const pwUserGroupList>* lists) {
    return saGuarded([&]() -> saResult {
        CsaHttpSession* session = nullptr;
        if (const saResult result = saEnterServer(handle, server, session); result != SA_OK) return result;
        if (lists == nullptr) return SA_E_ARGUMENT;
        if (!session->m_bLoggedIn) return SA_E_NOT_CONNECTED;
        // A list load that fails is recorded on the session and gives SA_E_LISTS.
        if (!session->LoadUserLists(saIn(server))) return saFailed(*session, SA_E_LISTS);
        *lists = session->SharedLists();
        return SA_OK;
    });
}

saResult saUserGetParams(saHandle handle, const saChar* server, const saChar* user, const saChar* const* keys,
                         fxUserParams* set) {
    return saGuarded([&]() -> saResult {
        CsaHttpSession* session = nullptr;
        if (const saResult result = saEnterServer(handle, server, session); result != SA_OK) return result;
        if (user == nullptr || set == nullptr) return SA_E_ARGUMENT;
        // A keys array that saIsWholeSet accepts reads the user's whole set through GetUserConfig;
        // otherwise only the named keys are requested.
        if (saIsWholeSet(keys)) {
            if (!session->GetUserConfig(saIn(user), *set)) return saFailed(*session, SA_E_COMMAND);
            return SA_OK;
        }
        qvString elements;
        // Each key becomes an empty element; a result other than SA_OK from saEmptyElements is
        // returned to the caller unchanged.
        if (const saResult result = saEmptyElements(keys, elements); result != SA_OK) return result;
        if (!session->Execute(u"USR", u"GETPARAM", saParamRequest(u"GETPARAM", UserHead(user), kUserTag, elements)))
            return saFailed(*session, SA_E_COMMAND);
        // saReadParamReply fills the caller's set from the reply to the GETPARAM request.
        saReadParamReply(*session, kUserTag, *set);
        return SA_OK;
    });
}

saResult saUserReadOwnParams(saHandle handle, const saChar* server, const saChar* user, fxUserParams* set) {
    return saGuarded([&]() -> saResult {
        CsaHttpSession* session = nullptr;
        if (const saResult result = saEnterServer(handle, server, session); result != SA_OK) return result;
        if (user == nullptr || set == nullptr) return SA_E_ARGUMENT;
        // GCFG returns the user's whole settings document as the reply's first field.
        if (!session->Execute(u"USR", u"GCFG", saIn(user))) return saFailed(*session, SA_E_COMMAND);
        qvXMLParser parser;
        if (parser.Parse(session->GetField(0)) != 0) return saFailed(*session, SA_E_COMMAND);
        qvXMLElement* root = parser.FindElement(kUserTag);
        // A document that does not parse, has no fxUserParams element, or is rejected by the set
        // gives SA_E_COMMAND, recorded through saFailed.
        if (root == nullptr || set->SetXMLElement(*root, kUserTag) != 0) return saFailed(*session, SA_E_COMMAND);
        return SA_OK;
    });
}
