/*
 * Makes the CA certificates of one file trusted by this process's TLS connections while an
 * admExtraTrust lives; the platform's answer decides between success and which usage error is
 * thrown.
 */
#include "tools/admTrust.h"

#include "platform/NetStream.h"
#include "tools/admErrors.h"

namespace qvx::adm {

admExtraTrust::admExtraTrust(const std::string& caFile) {
    if (caFile.empty()) return;
    switch (platform::NetTrustExtraCaFile(caFile)) {
        case platform::NetError::None: m_set = true; return;
        case platform::NetError::TlsTrustStore:
            throw admUsageError("--ca \"" + caFile + "\" holds no certificate that can be read (a PEM file is needed)");
        default:
            throw admUsageError("--ca is not available here: the system's certificate store decides which CAs "
                                "are trusted (add the CA there)");
    }
}

admExtraTrust::~admExtraTrust() {
    // m_set is true only after success; clearing with an empty name withdraws the extra CA.
    if (m_set) platform::NetTrustExtraCaFile({});
}

}  // namespace qvx::adm
