#pragma once
// The Administration API functions that read and write whole or partial parameter sets. They take
// the system's own settings classes, so they are for C++ callers only.
#include <memory>

#include "adminapi/qvxAdminApi.h"

namespace qvx {
class fxGroupParams;
class fxServerParams;
class fxUserParams;
class pwUserGroupList;
}  // namespace qvx

// A key list is an array of key names ended by a null entry; a null list, or one whose first
// entry is null or empty, means the whole set.
SA_API saResult saServerGetParams(saHandle session, const saChar* server, const saChar* const* keys,
                                  qvx::fxServerParams* set);
SA_API saResult saGroupGetParams(saHandle session, const saChar* server, const saChar* group,
                                 const saChar* const* keys, qvx::fxGroupParams* set);
SA_API saResult saGroupSetParams(saHandle session, const saChar* server, uint32_t groupId,
                                 const saChar* const* keys, qvx::fxGroupParams* set);
SA_API saResult saUserGetParams(saHandle session, const saChar* server, const saChar* user,
                                const saChar* const* keys, qvx::fxUserParams* set);

// Joins one user to a group: the whole name is the user's, ";" included (saGroupAddUser reads
// ";" as a separator of several names). 1000 for a name holding TAB, CR or LF.
SA_API saResult saGroupAddMember(saHandle session, const saChar* server, const saChar* group, const saChar* user);

// A user's own settings as the service keeps them ("USR" "GCFG", one request), read into `set`
// without its groups (saUserGetParams with the whole set also reads each of its groups). 1012
// when the user cannot be read or the reply holds no settings.
SA_API saResult saUserReadOwnParams(saHandle session, const saChar* server, const saChar* user,
                                    qvx::fxUserParams* set);

// The user and group lists of `server` (ids and names) from one USERLIST, for a caller that
// walks both: the lists stay the caller's while the session loads newer ones. 1028 when the
// lists are not available.
SA_API saResult saServerGetLists(saHandle session, const saChar* server,
                                 std::shared_ptr<const qvx::pwUserGroupList>* lists);

// Some of a user's own keys (names of fxUserParams::KeyNames(): FullName, Enabled, ...) as the
// service keeps them ("USR" "GCFG", one request), taken from the reply while it is read, without
// building its tree or reading the rest of the set. A list writes its own keys twice (before its
// shared section and again inside it, from the same map), so the reading stops once each key asked
// for has one copy: a fault in the part after it goes unnoticed, and copies that differ (which no
// list writes) are not compared. Each named key the reply holds is set in `set` as
// saUserReadOwnParams sets it; the set's other keys stay as they are. 1000 for a name that is not
// an own key; 1012 as saUserReadOwnParams.
SA_API saResult saUserReadOwnKeys(saHandle session, const saChar* server, const saChar* user,
                                  const saChar* const* keys, qvx::fxUserParams* set);
