#pragma once
// Checking a TLS server's certificate ourselves with CryptoAPI: the chain to a trusted root (the
// CAs of a PEM file only, or the machine's roots) for server authentication, and the host name
// (or, for an address, the certificate's IP names). Used where the system's own check cannot be
// trusted or cannot be given a CA file (wldap32 under wine checks nothing). The same steps as
// the network stream's TLS check.
#include <windows.h>
#include <wincrypt.h>

#include <string>

namespace qvx::platform::win32 {

enum class ServerCertificateVerdict { Trusted, TrustStoreUnusable, Untrusted, HostMismatch };

ServerCertificateVerdict VerifyServerCertificate(const CERT_CONTEXT* certificate, const std::string& host,
                                                 const std::string& trustedCaFile);

}  // namespace qvx::platform::win32
