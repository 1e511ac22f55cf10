/*
 * Test support for C programs: the scripted loopback peer behind a C interface. It answers the
 * transport's probe, then each scripted reply body (tab dialect) in an HTTP reply of its own, one
 * connection per request, and hands back the request bodies it received.
 */
#ifndef QVX_SHAREDLIB_CAPIPEER_H
#define QVX_SHAREDLIB_CAPIPEER_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct capiPeer capiPeer;

/* A peer for `count` reply bodies; null when it cannot listen. */
capiPeer* capiPeerStart(const char* const* bodies, int count);
unsigned short capiPeerPort(const capiPeer* peer);
/* Waits until the script has run; returns how many requests came (the probe included). */
int capiPeerFinish(capiPeer* peer);
/* The body of request `index` (0 is the probe) without its closing CR LF; "" when out of range. */
const char* capiPeerBody(const capiPeer* peer, int index);
void capiPeerFree(capiPeer* peer);

#ifdef __cplusplus
}
#endif

#endif
