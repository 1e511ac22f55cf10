#pragma once
// Test support: the test directory the LDAP tests run against. Natively it is a slapd of the
// test binary's own (SlapdProcess.h). The Windows build's tests run under wine, which cannot
// start a Linux slapd itself: there the directory is started outside by the test run (the
// native program slapd_fixture as a ctest fixture), which writes "PORT TLSPORT CAFILE" into the
// file slapd.env of the test's working folder (or the file QVX_TEST_SLAPD_FILE names).
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#ifndef _WIN32
#include "userauth/testing/SlapdProcess.h"
#endif

namespace qvx::testing {

class LdapTestDirectory {
public:
    LdapTestDirectory() {
#ifdef _WIN32
        const char* file = std::getenv("QVX_TEST_SLAPD_FILE");
        std::ifstream in(file && *file ? file : "slapd.env");
        if (!in) {
            m_why = "no slapd.env: the test directory was not started (slapd_fixture)";
            return;
        }
        int port = 0, tlsPort = 0;
        in >> port >> tlsPort;
        std::getline(in >> std::ws, m_caFile);
        m_port = static_cast<std::uint16_t>(port);
        m_tlsPort = static_cast<std::uint16_t>(tlsPort);
        if (!m_port) m_why = "slapd.env is not understood";
#else
        try {
            m_slapd = std::make_unique<SlapdProcess>();
            m_port = m_slapd->Port();
            m_tlsPort = m_slapd->TlsPort();
            m_caFile = m_slapd->CaFile();
        } catch (const std::exception& e) {
            m_why = e.what();
        }
#endif
    }

    bool Available() const { return m_port != 0; }
    const std::string& Why() const { return m_why; }
    std::uint16_t Port() const { return m_port; }
    std::uint16_t TlsPort() const { return m_tlsPort; }
    const std::string& CaFile() const { return m_caFile; }
    // Stopping and starting the directory is for native runs only.
    bool CanRestart() const {
#ifdef _WIN32
        return false;
#else
        return true;
#endif
    }
    void Stop() {
#ifndef _WIN32
        m_slapd->Stop();
#endif
    }
    bool Start() {
#ifndef _WIN32
        return m_slapd->Start();
#else
        return false;
#endif
    }

private:
#ifndef _WIN32
    std::unique_ptr<SlapdProcess> m_slapd;
#endif
    std::uint16_t m_port = 0;
    std::uint16_t m_tlsPort = 0;
    std::string m_caFile;
    std::string m_why;
};

}  // namespace qvx::testing
