#pragma once
// --ca FILE (or QVXADM_CA): the CA certificates of FILE trusted besides the system's store, for
// the TLS connections of one run. Where the system's store alone decides (Windows) the option is
// a usage error that says so.
#include <string>

namespace qvx::adm {

class admExtraTrust {
public:
    // Trusts the CAs of `caFile` until destroyed; an empty name changes nothing. Throws
    // admUsageError when the file holds no certificate that can be read, or where the system
    // takes no extra CA.
    explicit admExtraTrust(const std::string& caFile);
    ~admExtraTrust();
    admExtraTrust(const admExtraTrust&) = delete;
    admExtraTrust& operator=(const admExtraTrust&) = delete;

private:
    bool m_set = false;
};

}  // namespace qvx::adm
