/*
 * qvxCom Administration API: free functions over an opaque session with an installation's
 * administration service. Usable from C (C11) and C++.
 *
 * Every function returns a result code: 0 on success, otherwise one of the SA_E_* codes below.
 * Texts are wide strings: UTF-16 code units, `wchar_t` on Windows and `char16_t` elsewhere
 * (saChar). Texts handed back are either copied into a caller's buffer, whose size is counted in
 * characters, or returned in a block from saMalloc that the caller frees with saFree.
 *
 * A session is used by one thread at a time. A closed session handle must not be used again.
 */
#ifndef QVX_ADMINAPI_QVXADMINAPI_H
#define QVX_ADMINAPI_QVXADMINAPI_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
typedef wchar_t saChar;
#elif defined(__cplusplus)
typedef char16_t saChar;
#else
#include <uchar.h>
typedef char16_t saChar;
#endif

#if defined(_WIN32)
#define SA_API
#else
#define SA_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* An open administration session. */
typedef struct saSession* saHandle;
typedef int32_t saResult;

/* Result codes. */
enum {
    SA_OK = 0,
    SA_E_ARGUMENT = 1000,        /* a required argument is missing or not acceptable */
    SA_E_HANDLE = 1003,          /* the session handle is null */
    SA_E_NO_SETTING = 1004,      /* the named setting does not exist in the parameter set */
    SA_E_NOT_CONNECTED = 1006,   /* the transport could not be opened, or not logged in */
    SA_E_BUFFER = 1007,          /* the caller's buffer is too small for the value */
    SA_E_MEMORY = 1008,          /* out of memory */
    SA_E_LOGIN = 1010,           /* login refused (any other status) */
    SA_E_CREATE = 1011,          /* a group or user CREATE failed */
    SA_E_COMMAND = 1012,         /* a command failed, or a needed parameter set could not be read */
    SA_E_END = 1013,             /* end of an enumeration */
    SA_E_SERVER = 1015,          /* the server name is empty, or the server list is not available */
    SA_E_SERVER_CONFIG = 1027,   /* the administration server's settings could not be read */
    SA_E_LISTS = 1028,           /* the server's user and group lists are not available */
    SA_E_SERVER_ACTION = 1029,   /* CREATE, DELETE, START, STOP or RESTART of a server failed */
    SA_E_LOGIN_USER = 1032,      /* login refused with status 600 for a named user */
    SA_E_LOGIN_PUBLIC = 1033,    /* login refused with status 600 for the user "public" */
    SA_E_LOGIN_604 = 1035,       /* login refused with status 604 */
    SA_E_LOGIN_603 = 1036,       /* login refused with status 603 */
    SA_E_LOGIN_602 = 1037        /* login refused with status 602 */
};

/* Session. `address` is "host" or "host:port"; `timeoutSeconds` bounds each exchange. */
SA_API saResult saOpenRemoteHttpSessionEx(saHandle* session, const saChar* address, const saChar* user,
                                          const saChar* password, uint32_t timeoutSeconds);
SA_API saResult saHelpCloseHttpSession(saHandle session);
/* The session's error report ("Error: %u, %s" ...) in a block from saMalloc. */
SA_API saResult saGetLastErrorText(saHandle session, saChar** text);

/* Blocks handed to and from the API. saMalloc gives a zero-filled block. */
SA_API saResult saMalloc(size_t bytes, void** block);
SA_API saResult saFree(void* block);

/* Servers. */
SA_API saResult saServerExists(saHandle session, const saChar* server, int32_t* exists);
SA_API saResult saServerCreate(saHandle session, const saChar* server, const saChar* settingsXml);
SA_API saResult saServerDelete(saHandle session, const saChar* server);
SA_API saResult saServerStart(saHandle session, const saChar* server);
SA_API saResult saServerStop(saHandle session, const saChar* server);
SA_API saResult saServerRestart(saHandle session, const saChar* server, uint32_t number);
SA_API saResult saServerEnumFirst(saHandle session, saChar* buffer, uint32_t size, uint32_t* serverId);
SA_API saResult saServerEnumNext(saHandle session, saChar* buffer, uint32_t size, uint32_t* serverId);
SA_API saResult saServerGetAttr(saHandle session, const saChar* server, const saChar* key, saChar* buffer,
                                uint32_t size);
SA_API saResult saServerSetAttr(saHandle session, const saChar* server, const saChar* key, const saChar* value);
SA_API saResult saServerCreateDB(saHandle session, const saChar* dbServer, const saChar* user,
                                 const saChar* password, const saChar* database);
/* `result` receives field 0 of the reply in a block from saMalloc. */
SA_API saResult saServerTestSQL(saHandle session, const saChar* dbServer, const saChar* user,
                                const saChar* password, const saChar* database, uint32_t number,
                                saChar** result);
SA_API saResult saServerGetSessionStats(saHandle session, const saChar* server, saChar** stats);

/* Groups. */
SA_API saResult saGroupCreate(saHandle session, const saChar* server, const saChar* group, uint32_t* groupId);
SA_API saResult saGroupDelete(saHandle session, const saChar* server, const saChar* group);
/* `users`: one user name, or several joined with ";". */
SA_API saResult saGroupAddUser(saHandle session, const saChar* server, const saChar* group, const saChar* users);
SA_API saResult saGroupEnumFirst(saHandle session, const saChar* server, saChar* buffer, uint32_t size,
                                 uint32_t* groupId);
SA_API saResult saGroupEnumNext(saHandle session, saChar* buffer, uint32_t size, uint32_t* groupId);
/* A null `group` enumerates every user of the server. */
SA_API saResult saGroupMembersFirst(saHandle session, const saChar* server, const saChar* group, saChar* buffer,
                                    uint32_t size, uint32_t* userId);
SA_API saResult saGroupMembersNext(saHandle session, saChar* buffer, uint32_t size, uint32_t* userId);

/* Users. Lists are "%u|%s|" per entry (id, then name) in a block from saMalloc. */
SA_API saResult saUserCreate(saHandle session, const saChar* server, const saChar* user, const saChar* settingsXml);
SA_API saResult saUserDelete(saHandle session, const saChar* server, const saChar* user);
SA_API saResult saUserEnum(saHandle session, const saChar* server, saChar** list);
SA_API saResult saUserGetGroups(saHandle session, const saChar* server, const saChar* user, saChar** groups);
SA_API saResult saUserGetAttr(saHandle session, const saChar* server, const saChar* user, const saChar* key,
                              saChar* buffer, uint32_t size);
SA_API saResult saUserSetAttr(saHandle session, const saChar* server, const saChar* user, const saChar* key,
                              const saChar* value);

#ifdef __cplusplus
}
#endif

#endif /* QVX_ADMINAPI_QVXADMINAPI_H */
