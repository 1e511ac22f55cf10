/*
 * Runs a private slapd for native tests and tears it down again. The constructor makes a temporary
 * folder, writes the schema, the password file and slapd.conf into it, picks loopback ports,
 * starts slapd and loads the test directory with ldapadd. The folder, the ports and m_pid are
 * shared by every step: Start, Stop, Load and Modify all work on the folder and ports chosen at
 * construction, so the data in db survives a Stop and a later Start. Load and Modify need a
 * running server, and the destructor stops slapd and deletes the folder.
 */
#pragma once
// Test support, for native test binaries only: a real slapd in a fresh temporary folder, on free
// loopback ports, with a configuration of its own (never the machine's): the core, cosine and
// inetOrgPerson schemas of the slapd package plus a small schema of the Active Directory
// attributes (objectSid and objectGUID as binary, sAMAccountName, primaryGroupID, objectCategory,
// userAccountControl) and classes (user, group, container), an mdb database, the memberof
// overlay, paged results, SASL with the directory's own passwords (DIGEST-MD5 for accounts found
// by sAMAccountName in the realm corp.example), and ldaps with the test CA.
//
//   qvx::testing::SlapdProcess slapd;                  // loads DirectoryLdif() through ldapadd
//   slapd.Port(), slapd.TlsPort(), slapd.CaFile()
//   slapd.Stop(); slapd.Start();                        // the same ports and data again
//
// The size limit is 200 entries per unpaged search (paged searches are unlimited), so a list of
// the 300 test users is cut with result 4. QVX_LDAP_TLS_DIR names the folder of the test CA
// and the server certificate for 127.0.0.1 (made by transport/MakeTestCertificates.cmake).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "userauth/testing/DirectoryLdif.h"

// The process environment, which Environment() copies before filtering it for slapd and the client
// tools.
extern char** environ;

namespace qvx::testing {

// Written to test.schema and included after inetorgperson.schema, because the user class derives
// from inetOrgPerson and group relies on member and description from the core schema.
inline constexpr char kTestSchema[] = R"(
attributetype ( 1.3.6.1.4.1.55555.1.1 NAME 'objectSid'
  EQUALITY octetStringMatch SYNTAX 1.3.6.1.4.1.1466.115.121.1.40 SINGLE-VALUE )
attributetype ( 1.3.6.1.4.1.55555.1.2 NAME 'objectGUID'
  EQUALITY octetStringMatch SYNTAX 1.3.6.1.4.1.1466.115.121.1.40 SINGLE-VALUE )
attributetype ( 1.3.6.1.4.1.55555.1.3 NAME 'sAMAccountName'
  EQUALITY caseIgnoreMatch SUBSTR caseIgnoreSubstringsMatch
  SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 SINGLE-VALUE )
attributetype ( 1.3.6.1.4.1.55555.1.4 NAME 'primaryGroupID'
  EQUALITY integerMatch SYNTAX 1.3.6.1.4.1.1466.115.121.1.27 SINGLE-VALUE )
attributetype ( 1.3.6.1.4.1.55555.1.5 NAME 'objectCategory'
  EQUALITY caseIgnoreMatch SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 SINGLE-VALUE )
attributetype ( 1.3.6.1.4.1.55555.1.6 NAME 'userAccountControl'
  EQUALITY integerMatch SYNTAX 1.3.6.1.4.1.1466.115.121.1.27 SINGLE-VALUE )
attributetype ( 1.3.6.1.1.1.1.3 NAME 'homeDirectory'
  EQUALITY caseExactIA5Match SYNTAX 1.3.6.1.4.1.1466.115.121.1.26 SINGLE-VALUE )
objectclass ( 1.3.6.1.4.1.55555.2.1 NAME 'user' SUP inetOrgPerson STRUCTURAL
  MAY ( sAMAccountName $ objectSid $ objectGUID $ primaryGroupID $ objectCategory $
        userAccountControl $ homeDirectory ) )
objectclass ( 1.3.6.1.4.1.55555.2.2 NAME 'group' SUP top STRUCTURAL MUST cn
  MAY ( member $ sAMAccountName $ objectSid $ objectGUID $ objectCategory $ description ) )
objectclass ( 1.3.6.1.4.1.55555.2.3 NAME 'container' SUP top STRUCTURAL MUST cn
  MAY ( objectCategory $ description ) )
)";

// Settings read once by the constructor: shape selects the LDIF given to DirectoryLdif, and
// sizeLimit is turned into the sizelimit line of slapd.conf.
struct SlapdOptions {
    DirectoryShape shape;
    // Any value of 0 or less gives "sizelimit unlimited", since WriteConfig only tests for greater
    // than 0.
    int sizeLimit = 200;  // unpaged searches of non-root accounts; 0: unlimited
};

class SlapdProcess {
public:
    // The destructor does not run when a constructor throws, so the catch block calls Cleanup
    // itself to kill a started slapd and remove the folder.
    explicit SlapdProcess(SlapdOptions options = {}) : m_options(std::move(options)) {
        m_folder = MakeFolder();
        try {
            WriteConfig();
            // FreePort releases its socket before slapd binds, so another process can take the
            // port in between; each retry therefore picks new ports.
            for (int attempt = 0;; ++attempt) {
                m_port = FreePort();
                // A TLS port of 0 means no ldaps URL is passed to slapd and Start does not wait
                // for one.
                m_tlsPort = TlsDir().empty() ? 0 : FreePort();
                if (Start()) break;
                // Attempts 0 through 4 give five starts in all. The log holds every attempt
                // because Spawn opens it for appending.
                if (attempt == 4) throw std::runtime_error("slapd did not start: " + Log());
            }
            // Runs only after Start succeeded, because ldapadd connects to Url().
            Load(DirectoryLdif(m_options.shape));
        } catch (...) {
            Cleanup();
            throw;
        }
    }
    ~SlapdProcess() { Cleanup(); }
    SlapdProcess(const SlapdProcess&) = delete;
    SlapdProcess& operator=(const SlapdProcess&) = delete;

    std::uint16_t Port() const { return m_port; }
    std::uint16_t TlsPort() const { return m_tlsPort; }
    // Points at the plain listener only, which is the one Tool uses.
    std::string Url() const { return "ldap://127.0.0.1:" + std::to_string(m_port); }
    // Empty when the binary was built without the test CA (then there is no ldaps listener).
    std::string CaFile() const { return TlsDir().empty() ? std::string() : TlsDir() + "/ca.pem"; }
    const std::filesystem::path& Folder() const { return m_folder; }
    // Returns an empty string when slapd.log does not exist yet, because ReadFile reads nothing
    // from a stream that failed to open.
    std::string Log() const { return ReadFile(m_folder / "slapd.log"); }

    // Adds entries with ldapadd as the directory's manager; throws when it fails.
    void Load(const std::string& ldif) { Tool("ldapadd", ldif); }
    // Works like Load but runs ldapmodify, so the LDIF may carry changetype records; it throws on
    // a nonzero exit.
    void Modify(const std::string& ldif) { Tool("ldapmodify", ldif); }

    // Starts slapd on the ports chosen before; false when it did not listen within 20 seconds.
    bool Start() {
        std::string urls = "ldap://127.0.0.1:" + std::to_string(m_port) + "/";
        if (m_tlsPort) urls += " ldaps://127.0.0.1:" + std::to_string(m_tlsPort) + "/";
        // With -d, slapd stays in the foreground, so m_pid is the server itself and waitpid can
        // tell when it exits.
        m_pid = Spawn({"/usr/sbin/slapd", "-f", (m_folder / "slapd.conf").string(), "-h", urls, "-d", "0"},
                      (m_folder / "slapd.log").string());
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < until) {
            int status = 0;
            // slapd ended early, for example when the port was already taken; reaping it and
            // returning false lets the constructor retry.
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                return false;
            }
            // The server counts as ready only when every requested listener accepts a TCP
            // connection.
            if (Accepts(m_port) && (!m_tlsPort || Accepts(m_tlsPort))) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // Kills a slapd that never listened, so a retry does not leave it behind.
        Stop();
        return false;
    }

    // Stops slapd (SIGTERM, then SIGKILL after 10 s).
    void Stop() {
        // m_pid is -1 after Stop or a failed Start, which makes repeated calls (Cleanup after
        // Stop) do nothing.
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGTERM);
        int status = 0;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // waitpid returns 0 while the child runs; the loop ends when the child is reaped or
        // waitpid reports an error.
        while (::waitpid(m_pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > until) {
                ::kill(m_pid, SIGKILL);
                ::waitpid(m_pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        m_pid = -1;
    }

private:
    static std::string TlsDir() {
#ifdef QVX_LDAP_TLS_DIR
        return QVX_LDAP_TLS_DIR;
#else
        return {};
#endif
    }

    static std::string ReadFile(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::string text;
        char buffer[4096];
        // The last, short read sets failbit but still reports gcount() > 0, so its bytes are
        // appended before the loop ends.
        while (in.read(buffer, sizeof buffer) || in.gcount() > 0)
            text.append(buffer, static_cast<std::size_t>(in.gcount()));
        return text;
    }

    static std::filesystem::path MakeFolder() {
        // mkdtemp replaces the XXXXXX in place, so after the call pattern holds the path of the
        // new folder.
        std::string pattern = (std::filesystem::temp_directory_path() / "qvx-slapd-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder");
        return pattern;
    }

    // Binding to port 0 lets the kernel choose a free port, and getsockname reads it back; the
    // port is not reserved once the socket closes.
    static std::uint16_t FreePort() {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            if (fd >= 0) ::close(fd);
            throw std::runtime_error("no free port");
        }
        ::close(fd);
        return ntohs(address.sin_port);
    }

    // A connect to loopback is refused at once when nothing listens, so polling with it is cheap.
    static bool Accepts(std::uint16_t port) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        const bool ok = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        if (fd >= 0) ::close(fd);
        return ok;
    }

    // Every path in slapd.conf is absolute inside m_folder, so servers in different folders never
    // share files.
    void WriteConfig() {
        const std::string dir = m_folder.string();
        std::filesystem::create_directory(m_folder / "db");
        std::ofstream(m_folder / "test.schema") << kTestSchema;
        std::ofstream(m_folder / "manager.pw") << "manager-secret";
        const std::string tls = TlsDir();
        std::ofstream conf(m_folder / "slapd.conf");
        conf << "include /etc/ldap/schema/core.schema\n"
                "include /etc/ldap/schema/cosine.schema\n"
                "include /etc/ldap/schema/inetorgperson.schema\n"
                "include " << dir << "/test.schema\n"
                "pidfile " << dir << "/slapd.pid\n"
                "argsfile " << dir << "/slapd.args\n"
                "modulepath /usr/lib/ldap\n"
                "moduleload back_mdb\n"
                "moduleload memberof\n";
        // These lines are written only when the build knows the certificate folder, which matches
        // the constructor choosing a TLS port only in that case.
        if (!tls.empty())
            conf << "TLSCACertificateFile " << tls << "/ca.pem\n"
                 << "TLSCertificateFile " << tls << "/ip.pem\n"
                 << "TLSCertificateKeyFile " << tls << "/ip-key.pem\n";
        // authz-regexp maps a SASL identity such as
        // uid=alice,cn=corp.example,cn=digest-md5,cn=auth to the entry one level below
        // kTestUsersDN with sAMAccountName=alice. The {CLEARTEXT} password hash stores
        // userPassword unhashed so DIGEST-MD5 can read it through sasl-auxprops slapd. With
        // sizeLimit 200 the line becomes "size.soft=200 size.hard=200 size.prtotal=unlimited". The
        // rootpw must match manager.pw, which Tool passes with -y.
        conf << "sasl-auxprops slapd\n"
                "sasl-realm corp.example\n"
                "sasl-host localhost\n"
                "authz-regexp \"^uid=([^,]+),cn=corp\\.example,cn=[^,]+,cn=auth$\" "
                "\"ldap:///" << kTestUsersDN << "??one?(sAMAccountName=$1)\"\n"
                "password-hash {CLEARTEXT}\n"
                "sizelimit " << (m_options.sizeLimit > 0 ? "size.soft=" + std::to_string(m_options.sizeLimit) +
                                                               " size.hard=" + std::to_string(m_options.sizeLimit) +
                                                               " size.prtotal=unlimited"
                                                         : std::string("unlimited"))
             << "\n"
                "database mdb\n"
                "suffix \"" << kTestSuffix << "\"\n"
                "rootdn \"cn=manager," << kTestSuffix << "\"\n"
                "rootpw manager-secret\n"
                "directory " << dir << "/db\n"
                "maxsize 2147483648\n"
                "dbnosync\n"
                "index objectClass eq\n"
                "index sAMAccountName eq\n"
                "index member eq\n"
                "index memberOf eq\n"
                "index primaryGroupID eq\n"
                "index objectSid eq\n"
                "overlay memberof\n"
                "memberof-group-oc group\n"
                "memberof-member-ad member\n"
                "memberof-memberof-ad memberOf\n"
                "access to attrs=userPassword by anonymous auth by * none\n"
                "access to * by * read\n";
    }

    // Drops every variable whose name starts with LDAP or SASL_, then adds settings pointing the
    // SASL library at the test folder; both slapd and the client tools receive this environment.
    std::vector<std::string> Environment() const {
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e)
            if (std::strncmp(*e, "LDAP", 4) != 0 && std::strncmp(*e, "SASL_", 5) != 0) env.emplace_back(*e);
        // Neither the machine's ldap.conf nor its SASL settings for slapd.
        env.push_back("LDAPNOINIT=1");
        env.push_back("SASL_CONF_PATH=" + m_folder.string());
        return env;
    }

    // The argv and envp pointer arrays are built before fork, so the child only has to call dup2,
    // execve and _exit.
    pid_t Spawn(const std::vector<std::string>& args, const std::string& outputFile) {
        std::vector<std::string> env = Environment();
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<std::string> argStore = args;
        std::vector<char*> argv;
        for (std::string& a : argStore) argv.push_back(a.data());
        argv.push_back(nullptr);
        // O_CLOEXEC closes this descriptor at exec, while the dup2 copies on stdout and stderr
        // stay open in the new program.
        const int output = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (output < 0) throw std::system_error(errno, std::generic_category(), "cannot open " + outputFile);
        const pid_t parent = ::getpid();
        const pid_t pid = ::fork();
        if (pid == 0) {
            // The child ends with the test binary, however that ends (a crash or a kill included).
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            // If the parent died before prctl ran, the death signal would never arrive, so the
            // child quits instead.
            if (::getppid() != parent) ::_exit(127);
            ::dup2(output, STDOUT_FILENO);
            ::dup2(output, STDERR_FILENO);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        // Saved at once because close can overwrite errno before the fork error is reported.
        const int error = errno;
        ::close(output);
        if (pid < 0) throw std::system_error(error, std::generic_category(), "cannot start " + args[0]);
        return pid;
    }

    // Writes the LDIF to load.ldif (overwriting the last one) and runs the tool with a simple bind
    // as the manager, waiting for it to finish.
    void Tool(const std::string& tool, const std::string& ldif) {
        const auto file = m_folder / "load.ldif";
        std::ofstream(file, std::ios::trunc) << ldif;
        const pid_t pid = Spawn({"/usr/bin/" + tool, "-x", "-H", Url(), "-D",
                                 std::string("cn=manager,") + kTestSuffix, "-y",
                                 (m_folder / "manager.pw").string(), "-f", file.string()},
                                (m_folder / "tool.log").string());
        int status = 0;
        ::waitpid(pid, &status, 0);
        // Fails when the tool was killed by a signal or exited nonzero. tool.log is appended
        // across calls, so the message also carries output from earlier runs.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            throw std::runtime_error(tool + " failed: " + ReadFile(m_folder / "tool.log"));
        }
    }

    // Uses the error_code overload of remove_all so the destructor never throws.
    void Cleanup() {
        Stop();
        std::error_code ec;
        if (!m_folder.empty()) std::filesystem::remove_all(m_folder, ec);
    }

    SlapdOptions m_options;
    std::filesystem::path m_folder;
    std::uint16_t m_port = 0;
    // 0 when there is no ldaps listener.
    std::uint16_t m_tlsPort = 0;
    // -1 whenever no slapd is running under this object.
    pid_t m_pid = -1;
};

}  // namespace qvx::testing
