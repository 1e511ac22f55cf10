/*
 * Verifies a TLS server certificate with CryptoAPI. VerifyServerCertificate builds a chain for
 * server authentication, either against a memory store loaded from a PEM file or against the
 * system's roots. It then runs the SSL policy on the host name. An IP-literal host skips the
 * policy's name check and is compared with the certificate's IP-address alternative names instead.
 * Handles are held in unique_ptrs with custom deleters, and each failure maps to a
 * ServerCertificateVerdict.
 */
#include "platform/win32/ServerCertificate.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <type_traits>
#include <vector>

#include "platform/Utf8.h"

namespace qvx::platform::win32 {
namespace {

// Deleters for the store, chain and chain engine, so they are freed on every return path.
struct StoreCloser {
    void operator()(void* store) const { CertCloseStore(store, 0); }
};
using StorePtr = std::unique_ptr<void, StoreCloser>;
struct ChainFreer {
    void operator()(const CERT_CHAIN_CONTEXT* chain) const { CertFreeCertificateChain(chain); }
};
struct EngineFreer {
    void operator()(HCERTCHAINENGINE engine) const { CertFreeCertificateChainEngine(engine); }
};

std::vector<unsigned char> IpLiteral(const std::string& host) {
    unsigned char buffer[16] = {};
    if (inet_pton(AF_INET, host.c_str(), buffer) == 1) return {buffer, buffer + 4};
    if (inet_pton(AF_INET6, host.c_str(), buffer) == 1) return {buffer, buffer + 16};
    return {};
}

// A memory store with every certificate of a PEM file; null when it holds none.
StorePtr LoadTrustStore(const std::string& path) {
    // The UTF-8 path is widened so that non-ASCII file names open on Windows.
    const std::u16string wide = Utf8ToUtf16(path);
    std::ifstream in(std::filesystem::path(std::wstring(wide.begin(), wide.end())), std::ios::binary);
    if (!in) return {};
    std::stringstream content;
    content << in.rdbuf();
    const std::string pem = content.str();
    StorePtr store(CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr));
    if (!store) return {};
    const std::string begin = "-----BEGIN CERTIFICATE-----";
    const std::string end = "-----END CERTIFICATE-----";
    int added = 0;
    // Each BEGIN..END block is decoded on its own. A block that fails to decode is skipped, and a
    // BEGIN with no END after it stops the scan.
    for (std::size_t at = pem.find(begin); at != std::string::npos; at = pem.find(begin, at)) {
        const std::size_t stop = pem.find(end, at);
        if (stop == std::string::npos) break;
        const std::string block = pem.substr(at, stop + end.size() - at);
        at = stop + end.size();
        // The first call only measures the DER size; the second decodes into a buffer of that
        // size.
        DWORD size = 0;
        if (!CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()), CRYPT_STRING_BASE64HEADER,
                                  nullptr, &size, nullptr, nullptr))
            continue;
        std::vector<BYTE> der(size);
        if (!CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()), CRYPT_STRING_BASE64HEADER,
                                  der.data(), &size, nullptr, nullptr))
            continue;
        // Only certificates actually added count toward the result.
        if (CertAddEncodedCertificateToStore(store.get(), X509_ASN_ENCODING, der.data(), size,
                                             CERT_STORE_ADD_ALWAYS, nullptr))
            ++added;
    }
    // A file with no usable certificate yields null, which the caller reports as an unusable trust
    // store.
    return added > 0 ? std::move(store) : StorePtr();
}

bool CertificateNamesAddress(const CERT_CONTEXT* cert, const std::vector<unsigned char>& ip) {
    // Only the subject alternative name extension is searched; a certificate without it never
    // matches an address.
    const CERT_EXTENSION* ext = CertFindExtension(szOID_SUBJECT_ALT_NAME2, cert->pCertInfo->cExtension,
                                                  cert->pCertInfo->rgExtension);
    if (!ext) return false;
    CERT_ALT_NAME_INFO* names = nullptr;
    DWORD size = 0;
    if (!CryptDecodeObjectEx(X509_ASN_ENCODING, X509_ALTERNATE_NAME, ext->Value.pbData, ext->Value.cbData,
                             CRYPT_DECODE_ALLOC_FLAG, nullptr, &names, &size))
        return false;
    bool found = false;
    // An entry matches only if it is an IP address with the same length and bytes, so an IPv4
    // literal never matches an IPv6 entry.
    for (DWORD i = 0; i < names->cAltEntry && !found; ++i) {
        const CERT_ALT_NAME_ENTRY& entry = names->rgAltEntry[i];
        found = entry.dwAltNameChoice == CERT_ALT_NAME_IP_ADDRESS && entry.IPAddress.cbData == ip.size() &&
                std::memcmp(entry.IPAddress.pbData, ip.data(), ip.size()) == 0;
    }
    // CRYPT_DECODE_ALLOC_FLAG with no allocator parameter allocates with LocalAlloc, hence
    // LocalFree.
    LocalFree(names);
    return found;
}

}  // namespace

ServerCertificateVerdict VerifyServerCertificate(const CERT_CONTEXT* cert, const std::string& host,
                                                 const std::string& trustedCaFile) {
    if (!cert) return ServerCertificateVerdict::Untrusted;
    StorePtr roots;
    // A null engine selects the default engine. With a CA file it is replaced by an engine whose
    // exclusive roots are that file's certificates, so the system's roots are not trusted.
    HCERTCHAINENGINE engine = nullptr;  // the system's default engine
    std::unique_ptr<std::remove_pointer_t<HCERTCHAINENGINE>, EngineFreer> ownEngine;
    if (!trustedCaFile.empty()) {
        roots = LoadTrustStore(trustedCaFile);
        if (!roots) return ServerCertificateVerdict::TrustStoreUnusable;
        // The Windows 7 layout of the engine configuration (80 bytes) is the one every system
        // accepts with an exclusive root store.
        CERT_CHAIN_ENGINE_CONFIG config{};
        static_assert(sizeof config >= 80);
        config.cbSize = 80;
        config.hExclusiveRoot = roots.get();
        if (!CertCreateCertificateChainEngine(&config, &engine)) return ServerCertificateVerdict::TrustStoreUnusable;
        ownEngine.reset(engine);
    }
    // The chain must allow server authentication. The OID literal is copied to a writable array
    // because the usage list holds char pointers.
    char serverAuth[] = szOID_PKIX_KP_SERVER_AUTH;
    char* usages[] = {serverAuth};
    CERT_CHAIN_PARA para{};
    para.cbSize = sizeof para;
    para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
    para.RequestedUsage.Usage.cUsageIdentifier = 1;
    para.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
    const CERT_CHAIN_CONTEXT* chainRaw = nullptr;
    // Intermediate certificates may also come from the certificate's own store.
    if (!CertGetCertificateChain(engine, cert, nullptr, cert->hCertStore, &para, 0, nullptr, &chainRaw) ||
        !chainRaw)
        return ServerCertificateVerdict::Untrusted;
    std::unique_ptr<const CERT_CHAIN_CONTEXT, ChainFreer> chain(chainRaw);
    // Any chain trust error, such as an expired certificate or an untrusted root, fails here
    // before names are checked.
    if (chain->TrustStatus.dwErrorStatus != CERT_TRUST_NO_ERROR) return ServerCertificateVerdict::Untrusted;
    // The policy checks a host name; an address is matched against the IP names below.
    const std::vector<unsigned char> ip = IpLiteral(host);
    const std::u16string name16 = Utf8ToUtf16(host);
    std::wstring name(name16.begin(), name16.end());
    SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
    ssl.cbSize = sizeof ssl;
    ssl.dwAuthType = AUTHTYPE_SERVER;
    ssl.pwszServerName = ip.empty() ? name.data() : nullptr;
    CERT_CHAIN_POLICY_PARA policy{};
    policy.cbSize = sizeof policy;
    policy.pvExtraPolicyPara = &ssl;
    CERT_CHAIN_POLICY_STATUS verdict{};
    verdict.cbSize = sizeof verdict;
    // A false return means the policy could not be run at all; when it returns true, the result is
    // in dwError.
    if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain.get(), &policy, &verdict))
        return ServerCertificateVerdict::Untrusted;
    // CERT_E_CN_NO_MATCH is the only policy error reported as a host mismatch; every other error
    // means untrusted.
    if (verdict.dwError == static_cast<DWORD>(CERT_E_CN_NO_MATCH)) return ServerCertificateVerdict::HostMismatch;
    if (verdict.dwError != 0) return ServerCertificateVerdict::Untrusted;
    if (!ip.empty() && !CertificateNamesAddress(cert, ip)) return ServerCertificateVerdict::HostMismatch;
    return ServerCertificateVerdict::Trusted;
}

}  // namespace qvx::platform::win32
