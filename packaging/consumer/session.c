/*
 * An administration session through the installed library, in C11: open, create a server, find
 * it by name and in the server list, delete it, a refused command with its error text, close.
 *
 *   session_c HOST:PORT USER SERVER        (the password in QVXCOM_PASSWORD)
 *
 * Prints each step; exits 0 when every step did what it should.
 */
#include <qvxcom/qvxAdminApi.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int g_failed = 0;

static void Step(int ok, const char* what) {
    printf("%s: %s\n", ok ? "ok" : "FAILED", what);
    if (!ok) ++g_failed;
}

/* An ASCII text as a wide one (at most size - 1 characters). */
static void Widen(const char* ascii, saChar* wide, size_t size) {
    size_t i = 0;
    for (; ascii[i] != '\0' && i + 1 < size; ++i) wide[i] = (saChar)(unsigned char)ascii[i];
    wide[i] = 0;
}

/* A wide text for printing; characters outside ASCII become '?'. */
static const char* Narrow(const saChar* wide, char* ascii, size_t size) {
    size_t i = 0;
    for (; wide[i] != 0 && i + 1 < size; ++i) ascii[i] = wide[i] < 128 ? (char)wide[i] : '?';
    ascii[i] = '\0';
    return ascii;
}

static int Same(const saChar* a, const saChar* b) {
    while (*a != 0 && *a == *b) ++a, ++b;
    return *a == *b;
}

int main(int argc, char** argv) {
    const char* password = getenv("QVXCOM_PASSWORD");
    if (argc != 4 || password == NULL) {
        fprintf(stderr, "usage: QVXCOM_PASSWORD=... %s HOST:PORT USER SERVER\n", argv[0]);
        return 2;
    }
    saChar address[128], user[128], secret[256], server[128], name[256];
    Widen(argv[1], address, 128);
    Widen(argv[2], user, 128);
    Widen(password, secret, 256);
    Widen(argv[3], server, 128);

    saHandle session = NULL;
    Step(saOpenRemoteHttpSessionEx(&session, address, user, secret, 30) == SA_OK, "session opened");
    if (session == NULL) return 1;

    Step(saServerCreate(session, server, u"") == SA_OK, "server created");
    int32_t exists = 0;
    Step(saServerExists(session, server, &exists) == SA_OK && exists == 1, "server exists");

    int listed = 0;
    uint32_t id = 0;
    for (saResult rc = saServerEnumFirst(session, name, 256, &id); rc == SA_OK;
         rc = saServerEnumNext(session, name, 256, &id)) {
        char ascii[256];
        printf("  server %u: %s\n", (unsigned)id, Narrow(name, ascii, sizeof ascii));
        if (Same(name, server)) listed = 1;
    }
    Step(listed, "server in the server list");

    Step(saServerDelete(session, server) == SA_OK, "server deleted");
    Step(saServerExists(session, server, &exists) == SA_OK && exists == 0, "server gone");

    /* A refused command: its text comes from the message library installed with the library. */
    Step(saServerStart(session, server) != SA_OK, "starting a missing server is refused");
    saChar* text = NULL;
    Step(saGetLastErrorText(session, &text) == SA_OK && text != NULL && text[0] != 0, "error text");
    if (text != NULL) {
        char ascii[512];
        printf("  %s\n", Narrow(text, ascii, sizeof ascii));
        saFree(text);
    }

    Step(saHelpCloseHttpSession(session) == SA_OK, "session closed");
    printf("%s\n", g_failed == 0 ? "C session: all steps passed" : "C session: FAILED");
    return g_failed == 0 ? 0 : 1;
}
