/*
 * A C11 program that drives an administration session through libqvxCom.so and its public
 * header: open, a server check, the server list, a refused command and its error text, close.
 * It prints "N passed, N failed" and exits with the number of failures.
 */
#include <stdio.h>
#include <string.h>
#include <uchar.h>

#include "adminapi/qvxAdminApi.h"
#include "sharedlib/CApiPeer.h"

static int g_passed = 0;
static int g_failed = 0;

/* Tallies each result; only failures print, under their label. */
static void Check(int ok, const char* what) {
    if (ok) {
        ++g_passed;
    } else {
        ++g_failed;
        printf("FAILED: %s\n", what);
    }
}

/* Compares a wide text with an ASCII one. */
static int SameText(const saChar* wide, const char* ascii) {
    /* Equal only if the wide text ends exactly where the ASCII one does: "Main Site2" against
       "Main Site" fails at the terminator. The unsigned char cast stops bytes above 127 from
       sign-extending. */
    size_t i = 0;
    for (; ascii[i] != '\0'; ++i)
        if (wide[i] != (saChar)(unsigned char)ascii[i]) return 0;
    return wide[i] == 0;
}

static int Contains(const saChar* wide, const char* ascii) {
    /* A plain substring search. The character comparison stops at the wide terminator, so nothing
       past it is read; an empty wide text never matches. */
    for (size_t start = 0; wide[start] != 0; ++start) {
        size_t i = 0;
        while (ascii[i] != '\0' && wide[start + i] == (saChar)(unsigned char)ascii[i]) ++i;
        if (ascii[i] == '\0') return 1;
    }
    return 0;
}

int main(void) {
    /* The peer's replies, tab-separated: a status, a text, further fields, then a body. The
       percent-encoded "Main%20Site" must come back decoded, and the 500 reply's text is what the
       error-text check looks for. */
    const char* replies[] = {
        "200\tOK\t0\t\t\t",
        "200\tOK\t0\t\t\t<fxServerParams><ServerName>Admin</ServerName></fxServerParams>",
        "200\tOK\t0\t\t\t1",
        "200\tOK\t0\t\t\t<QVServerParams><ServerName>Main%20Site</ServerName><ServerId>2</ServerId>"
        "</QVServerParams>",
        "500\tno such server\t0\t\t\t",
    };
    capiPeer* peer = capiPeerStart(replies, (int)(sizeof replies / sizeof replies[0]));
    if (peer == NULL) {
        printf("0 passed, 1 failed (no peer)\n");
        return 1;
    }

    char ascii[32];
    saChar address[32];
    snprintf(ascii, sizeof ascii, "127.0.0.1:%u", (unsigned)capiPeerPort(peer));
    size_t n = 0;
    for (; ascii[n] != '\0'; ++n) address[n] = (saChar)ascii[n];
    address[n] = 0;

    saHandle session = NULL;
    Check(saOpenRemoteHttpSessionEx(&session, address, u"admin", u"secret", 5) == SA_OK, "open");
    Check(session != NULL, "handle");

    int32_t exists = 0;
    Check(saServerExists(session, u"Main Site", &exists) == SA_OK && exists == 1, "server exists");

    saChar name[16];
    uint32_t id = 0;
    /* The name buffer of 16 characters holds "Main Site" and its terminator. */
    Check(saServerEnumFirst(session, name, 16, &id) == SA_OK && id == 2 && SameText(name, "Main Site"),
          "first server");
    Check(saServerEnumNext(session, name, 16, &id) == SA_E_END, "end of the server list");

    Check(saServerStart(session, u"Main Site") == SA_E_SERVER_ACTION, "refused start");
    saChar* text = NULL;
    Check(saGetLastErrorText(session, &text) == SA_OK && text != NULL && Contains(text, "no such server"),
          "error text");
    Check(saFree(text) == SA_OK, "free the error text");

    /* A null session is refused with SA_E_HANDLE before anything is sent. */
    Check(saServerExists(NULL, u"Main Site", &exists) == SA_E_HANDLE, "null handle");
    Check(saHelpCloseHttpSession(session) == SA_OK, "close");

    void* block = NULL;
    Check(saMalloc(8, &block) == SA_OK && block != NULL, "saMalloc");
    /* saFree(NULL) returns SA_E_ARGUMENT, not SA_OK. */
    Check(saFree(block) == SA_OK && saFree(NULL) == SA_E_ARGUMENT, "saFree");

    /* Bodies 1, 3 and 5 must be the login, the existence check and the start, with tab-separated
       fields. */
    Check(capiPeerFinish(peer) == 6, "requests");
    Check(strcmp(capiPeerBody(peer, 1), "DOM\tLOGIN\t1\t0\t\tadmin\tsecret") == 0, "login request");
    Check(strcmp(capiPeerBody(peer, 3), "SVR\tEXISTS\t1\t0\tMain Site\t") == 0, "exists request");
    Check(strcmp(capiPeerBody(peer, 5), "SVR\tSTART\t1\t0\tMain Site\t") == 0, "start request");
    capiPeerFree(peer);

    printf("%d passed, %d failed\n", g_passed, g_failed);
    /* The exit status is the number of failures, so 0 means every check passed. */
    return g_failed;
}
