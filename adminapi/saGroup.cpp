// The group functions: creation, deletion, adding users, enumeration of a server's groups and of
// a group's members, and a group's settings.
#include <algorithm>
#include <vector>

#include "adminapi/saParamXml.h"
#include "adminapi/saParams.h"
#include "adminapi/saSupport.h"
#include "foundation/qvNumbers.h"
#include "foundation/qvuStrings.h"
#include "params/fxGroupParams.h"

using namespace qvx;

namespace {

// The tag under which a group's settings XML is read and written by each call in this file.
constexpr char16_t kGroupTag[] = u"fxGroupParams";

// A name that would shift the tab-separated fields of an argument text.
bool HoldsFieldBreak(const saChar* name) {
    // Looks for TAB, CR and LF; the only caller tests the name for null before calling.
    return qvStringView(saIn(name)).find_first_of(u"\t\r\n") != qvStringView::npos;
}

// The buffer arguments of an enumeration step, checked before its cursor moves.
saResult CheckEnumBuffer(const saChar* buffer, std::uint32_t size, const std::uint32_t* id) {
    // A null buffer or id is an argument error; a zero size is reported apart as SA_E_BUFFER.
    if (buffer == nullptr || id == nullptr) return SA_E_ARGUMENT;
    return size == 0 ? SA_E_BUFFER : SA_OK;
}

// Joins `users` to `group`, each name one field of the argument text.
saResult AddUsers(saHandle handle, const saChar* server, const saChar* group, const std::vector<qvString>& users) {
    CsaHttpSession* session = nullptr;
    if (const saResult result = saEnterServer(handle, server, session); result != SA_OK) return result;
    // The group name is the first field of the argument text: a TAB in it would move the users
    // into another group; a TAB in a user name would add another user.
    if (group == nullptr || HoldsFieldBreak(group)) return SA_E_ARGUMENT;
    // Example: group "Ops" with users {"alice", "bob"} gives the argument text "Ops\talice\tbob".
    qvString arguments(saIn(group));
    for (const qvString& user : users) {
        if (user.find_first_of(u"\t\r\n") != qvString::npos) return SA_E_ARGUMENT;
        arguments += u'\t';
        arguments += user;
    }
    const bool added = session->Execute(u"GRP", u"ADDUSER", arguments);
    // The cached sets of the group and of every named user are dropped before the result is
    // checked, so even a failed add leaves none of them cached.
    session->DropGroup(saIn(group));
    for (const qvString& user : users) session->DropUser(user);
    // saFailed can return a code other than the one passed, as the SA_E_NOT_CONNECTED checks in
    // the enumerations show.
    if (!added) return saFailed(*session, SA_E_COMMAND);
    return SA_OK;
}

}  // namespace

extern "C" {

saResult saGroupCreate(saHandle handle, const saChar* server, const saChar* group, uint32_t* groupId) {
    return saGuarded([&]() -> saResult {
        CsaHttpSession* session = nullptr;
        if (const saResult result = saEnterServer(handle, server, session); result != SA_OK) return result;
        if (group == nullptr) return SA_E_ARGUMENT;
        const bool done = session->Execute(u"GRP", u"CREATE", saIn(group));
        session->DropGroup(saIn(group));
        if (!done) return saFailed(*session, SA_E_CREATE);
        // The reply's first field holds the new group's settings XML; it is parsed into a set
        // without a parent only to read the group id.
        saParamsPtr<fxGroupParams> created(new fxGroupParams(nullptr));
        created->SetXML(session->GetField(0), kGroupTag);
        if (groupId) *groupId = created->GetGroupId();
        // Set after a group is created or deleted, since the group list now differs from any that
        // was loaded.
        session->m_bUserListStale = 1;
        return SA_OK;
    });
}

saResult saGroupDelete(saHandle handle, const saChar* server, const saChar* group) {
    return saGuarded([&]() -> saResult {
        CsaHttpSession* session = nullptr;
        if (const saResult result = saEnterServer(handle, server, session); result != SA_OK) return result;
        if (group == nullptr) return SA_E_ARGUMENT;
        const bool deleted = session->Execute(u"GRP", u"DELETE", saIn(group));
        session->DropItemsOf(saIn(server));  // its members' Membership changes with it
        if (!deleted) return saFailed(*session, SA_E_COMMAND);
        session->m_bUserListStale = 1;
        return SA_OK;
    });
}

saResult saGroupAddUser(saHandle handle, const saChar* server, const saChar* group, const saChar* users) {
    return saGuarded([&]() -> saResult {
        CsaHttpSession* session = nullptr;
        if (const saResult result = saEnterServer(handle, server, session); result != SA_OK) return result;
        if (users == nullptr) return SA_E_ARGUMENT;
        // Several users joined with ";" reach the service as fields of their own.
        std::vector<qvString> names;
        // Example: "alice;bob" gives "alice" and "bob"; "a;;b" gives "a", "" and "b"; a trailing
        // ';' adds an empty last name. Empty names are passed on as they are.
        const qvStringView text(saIn(users));
        for (std::size_t start = 0;;) {
            const std::size_t end = text.find(u';', start);
            names.emplace_back(text.substr(start, end == qvStringView::npos ? qvStringView::npos : end - start));
            if (end == qvStringView::npos) break;
            start = end + 1;
        }
        // AddUsers enters the server again and checks the group and each name for field breaks.
        return AddUsers(handle, server, group, names);
    });
}

saResult saGroupEnumFirst(saHandle handle, const saChar* server, saChar* buffer, uint32_t size, uint32_t* groupId) {
    return saGuarded([&]() -> saResult {
        CsaHttpSession* session = nullptr;
        if (const saResult result = saEnterServer(handle, server, session); result != SA_OK) return result;
        if (const saResult result = CheckEnumBuffer(buffer, size, groupId); result != SA_OK) return result;
        // A failed load stops the call only when the session is no longer connected; otherwise
        // whether the group list is present decides.
        if (!session->LoadUserLists(saIn(server)) && saFailed(*session, SA_E_LISTS) == SA_E_NOT_CONNECTED)
            return SA_E_NOT_CONNECTED;
        if (!session->Lists().Groups().IsPresent()) return SA_E_LISTS;
        // The cursor starts at index 0 and Next returns the first entry, so First and Next share
        // one path.
        session->m_groupCursor = {session->SharedLists(), 0};
        return saGroupEnumNext(handle, buffer, size, groupId);
    });
}

saResult saGroupEnumNext(saHandle handle, saChar* buffer, uint32_t size, uint32_t* groupId) {
    return saGuarded([&]() -> saResult {
        CsaHttpSession* session = nullptr;
        if (const saResult result = saEnter(handle, session); result != SA_OK) return result;
        if (const saResult result = CheckEnumBuffer(buffer, size, groupId); result != SA_OK) return result;
        // The cursor walks the lists it started on, whatever was loaded since.
        CsaHttpSession::ListCursor& cursor = session->m_groupCursor;
        if (!cursor.lists) return SA_E_END;
        std::uint32_t id = 0;
        qvString name;
        // A negative index or one past the last entry ends the walk; the index moves only when an
        // entry is returned, so calls after the end keep giving SA_E_END.
        if (cursor.index < 0 || !cursor.lists->Groups().GetEntry(cursor.index, id, name)) return SA_E_END;
        ++cursor.index;
        *groupId = id;
        // The cursor has already advanced, so the next call returns the next entry whatever this
        // copy returns.
        return saTruncatingCopy(buffer, size, name);
    });
}

saResult saGroupMembersFirst(saHandle handle, const saChar* server, const saChar* group, saChar* buffer,
                             uint32_t size, uint32_t* userId) {
    return saGuarded([&]() -> saResult {
        CsaHttpSession* session = nullptr;
        if (const saResult result = saEnter(handle, session); result != SA_OK) return result;
        // Unlike the other entry points this one does not use saEnterServer: an empty server name
        // gives SA_E_SERVER, and the server is selected only when it differs from the current one.
        if (saIsEmpty(server)) return SA_E_SERVER;
        session->SelectServerIfDifferent(saIn(server));
        if (const saResult result = CheckEnumBuffer(buffer, size, userId); result != SA_OK) return result;
        if (!session->LoadUserLists(saIn(server)) && saFailed(*session, SA_E_LISTS) == SA_E_NOT_CONNECTED)
            return SA_E_NOT_CONNECTED;
        if (!session->Lists().Users().IsPresent()) return SA_E_LISTS;
        // Without a group the walk goes over all users of the server; with one, it goes over that
        // group's member ids.
        if (group == nullptr) {
            session->m_bMembersMode = false;
        } else {
            fxGroupParams* params = session->FetchGroup(saIn(group), true);
            if (params == nullptr) return saFailed(*session, SA_E_COMMAND);
            // The members text is split into tokens, and their count is kept as the bound for
            // Next.
            session->m_nMemberCount = session->m_memberTokens.Split(params->GetMembers());
            session->m_bMembersMode = true;
        }
        session->m_memberCursor = {session->SharedLists(), 0};
        return saGroupMembersNext(handle, buffer, size, userId);
    });
}

saResult saGroupMembersNext(saHandle handle, saChar* buffer, uint32_t size, uint32_t* userId) {
    return saGuarded([&]() -> saResult {
        CsaHttpSession* session = nullptr;
        if (const saResult result = saEnter(handle, session); result != SA_OK) return result;
        if (const saResult result = CheckEnumBuffer(buffer, size, userId); result != SA_OK) return result;
        // The cursor walks the lists it started on, whatever was loaded since.
        if (!session->m_memberCursor.lists) return SA_E_END;
        // In both modes names come from the user list the cursor started on.
        const pwIdNameList& users = session->m_memberCursor.lists->Users();
        std::int32_t& cursor = session->m_memberCursor.index;
        if (cursor < 0) return SA_E_END;
        qvString name;
        if (!session->m_bMembersMode) {
            std::uint32_t id = 0;
            if (!users.GetEntry(cursor, id, name)) return SA_E_END;
            ++cursor;
            *userId = id;
            return saTruncatingCopy(buffer, size, name);
        }
        // Members are ids; each is found through the user list's id index. An id that names no
        // user is passed over.
        while (cursor < session->m_nMemberCount) {
            // Example: members 5 and 9, where 9 names no user. The first call returns the name of
            // 5. The next call writes 9 to *userId, skips it and returns SA_E_END, so *userId then
            // holds 9 although no name was given.
            const auto id = static_cast<std::uint32_t>(qvParseInt(session->m_memberTokens.GetToken(cursor)));
            *userId = id;
            ++cursor;
            if (users.LookupName(id, name)) return saTruncatingCopy(buffer, size, name);
        }
        return SA_E_END;
    });
}

}  // extern "C"

saResult saGroupGetParams(saHandle handle, const saChar* server, const saChar* group, const saChar* const* keys,
                          fxGroupParams* set) {
    return saGuarded([&]() -> saResult {
        CsaHttpSession* session = nullptr;
        if (const saResult result = saEnterServer(handle, server, session); result != SA_OK) return result;
        if (group == nullptr || set == nullptr) return SA_E_ARGUMENT;
        // A whole-set read fetches the group's full configuration; otherwise the named keys are
        // requested as empty elements.
        if (saIsWholeSet(keys)) {
            if (!session->GetGroupConfig(saIn(group), *set)) return saFailed(*session, SA_E_COMMAND);
            return SA_OK;
        }
        qvString elements;
        if (const saResult result = saEmptyElements(keys, elements); result != SA_OK) return result;
        qvString head;
        // The group is named by its name here, while saGroupSetParams names it by id.
        MakeXMLElement(head, u"GroupName", saIn(group));
        if (!session->Execute(u"GRP", u"GETPARAM", saParamRequest(u"GETPARAM", head, kGroupTag, elements)))
            return saFailed(*session, SA_E_COMMAND);
        // The reply's values are read into `set` under the group tag.
        saReadParamReply(*session, kGroupTag, *set);
        return SA_OK;
    });
}

saResult saGroupAddMember(saHandle handle, const saChar* server, const saChar* group, const saChar* user) {
    return saGuarded([&]() -> saResult {
        CsaHttpSession* session = nullptr;
        if (const saResult result = saEnterServer(handle, server, session); result != SA_OK) return result;
        if (user == nullptr) return SA_E_ARGUMENT;
        // A single name is not split, so "a;b" reaches the service as one user name.
        return AddUsers(handle, server, group, {qvString(saIn(user))});
    });
}

saResult saGroupSetParams(saHandle handle, const saChar* server, uint32_t groupId, const saChar* const* keys,
                          fxGroupParams* set) {
    return saGuarded([&]() -> saResult {
        CsaHttpSession* session = nullptr;
        if (const saResult result = saEnterServer(handle, server, session); result != SA_OK) return result;
        if (set == nullptr) return SA_E_ARGUMENT;
        if (saIsWholeSet(keys)) {
            qvString xml;
            set->GetXML(xml, kGroupTag);
            // The whole set is sent as its XML after an empty first field.
            const bool written = session->Execute(u"GRP", u"SCFG", u"\t" + xml);
            session->DropItemsOf(saIn(server));  // a rename, members, settings its users inherit
            if (!written) return saFailed(*session, SA_E_COMMAND);
            return SA_OK;
        }
        qvString elements;
        qvString element;
        // Each key must be a valid key name; the list ends at the first null entry.
        for (const saChar* const* key = keys; *key != nullptr; ++key) {
            const qvStringView name(saIn(*key));
            if (!saIsKeyName(name)) return SA_E_ARGUMENT;
            // A key the set does not hold would be sent empty and clear the service's value.
            qvString value;
            if (!set->GetParam(name, value)) return SA_E_NO_SETTING;
            elements += MakeXMLElement(element, name, value);
        }
        qvString head;
        // The id is written as an unsigned decimal, for example 42 as "42".
        MakeXMLElement(head, u"GroupId", qvFormat(u"%u", groupId));
        const bool written =
            session->Execute(u"GRP", u"SETPARAM", saParamRequest(u"SETPARAM", head, kGroupTag, elements));
        // The server's cached items are dropped before the result is checked, as in the whole-set
        // branch.
        session->DropItemsOf(saIn(server));
        if (!written) return saFailed(*session, SA_E_COMMAND);
        return SA_OK;
    });
}
