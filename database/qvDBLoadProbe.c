/* Test support: a library that, once loaded into a process, creates the file named by the
 * environment variable QVX_LOAD_PROBE_FILE. The connection tests hand its path to the SQLite
 * driver in a hostile password ("pw;LoadExt=<this library>,") and check that the file never
 * appears. */
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

__attribute__((constructor)) static void qvx_load_probe_loaded(void) {
    const char* path = getenv("QVX_LOAD_PROBE_FILE");
    if (!path || !*path) return;
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) close(fd);
}

/* The entry point SQLite looks for in an extension it loads. */
int sqlite3_extension_init(void* db, char** error, const void* api) {
    (void)db;
    (void)error;
    (void)api;
    return 0;
}
