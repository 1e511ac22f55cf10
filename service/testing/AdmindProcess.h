#pragma once
// Test support, for test binaries only: a real qvxadmind on a free loopback port with a store of
// its own in a fresh temporary folder and a generated administrator. Link the CMake target
// qvx_admind_fixture (it passes the program's path as QVX_ADMIND_PATH and builds it first).
//
//   qvx::testing::AdmindProcess service;                       // tab/XML as the client asks
//   qvx::testing::AdmindProcess xml(qvx::testing::DialectOptions("xml"));
//   transport.SetHost(service.Host()); transport.SetPort(service.Port());
//   login with service.AdminUser() / service.AdminPassword()
//
// The destructor stops the service (SIGTERM, then SIGKILL after 5 s) and removes the folder.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

extern char** environ;

namespace qvx::testing {

struct AdmindOptions {
    std::string dialect = "auto";  // "auto", "tab" or "xml"
    std::string tlsCert;           // PEM files: the service speaks TLS only
    std::string tlsKey;
    std::string admin = "admin";
    std::vector<std::string> extraArgs;  // more "serve" options, e.g. {"--max-connections", "4"}
};

// Options with one dialect, or with TLS (and a dialect), for the common cases.
inline AdmindOptions DialectOptions(std::string dialect) {
    AdmindOptions options;
    options.dialect = std::move(dialect);
    return options;
}
inline AdmindOptions TlsOptions(std::string certFile, std::string keyFile, std::string dialect = "auto") {
    AdmindOptions options = DialectOptions(std::move(dialect));
    options.tlsCert = std::move(certFile);
    options.tlsKey = std::move(keyFile);
    return options;
}

class AdmindProcess {
public:
    explicit AdmindProcess(AdmindOptions options = {}) : m_options(std::move(options)) {
        m_folder = MakeFolder();
        m_data = (m_folder / "admind.db").string();
        m_password = RandomPassword();
        try {
            if (Run({"init", "--data", m_data, "--admin", m_options.admin}) != 0)
                throw std::runtime_error("qvxadmind init failed");
            Start();
        } catch (...) {
            Cleanup();
            throw;
        }
    }
    ~AdmindProcess() { Cleanup(); }
    AdmindProcess(const AdmindProcess&) = delete;
    AdmindProcess& operator=(const AdmindProcess&) = delete;

    const std::string& Host() const { return m_host; }
    std::uint16_t Port() const { return m_port; }
    // "host:port", the address form of the Administration API.
    std::string Address() const { return m_host + ":" + std::to_string(m_port); }
    const std::string& AdminUser() const { return m_options.admin; }
    const std::string& AdminPassword() const { return m_password; }
    const std::string& DataFile() const { return m_data; }
    const std::filesystem::path& Folder() const { return m_folder; }
    pid_t Pid() const { return m_pid; }
    bool Tls() const { return !m_options.tlsCert.empty(); }

    // Sends `signal` and waits for the process to end; returns its wait status.
    int Stop(int signal = SIGTERM) {
        if (m_pid <= 0) return 0;
        ::kill(m_pid, signal);
        int status = 0;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (::waitpid(m_pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > until) {
                ::kill(m_pid, SIGKILL);
                ::waitpid(m_pid, &status, 0);
                break;
            }
            ::usleep(10'000);
        }
        m_pid = -1;
        return status;
    }
    // Serves the same store again (on a new free port) after Stop.
    void Restart() {
        Stop();
        Start();
    }
    // Runs "qvxadmind <args>" on this store's environment and returns its exit code, e.g.
    // Run({"sessions", "add", "--data", DataFile(), "--server", "Main", "--user", "alice"}).
    // Its standard output is dropped.
    int Run(const std::vector<std::string>& args) {
        const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        pid_t pid = -1;
        try {
            pid = Spawn(args, quiet);
        } catch (...) {
            ::close(quiet);
            throw;
        }
        ::close(quiet);
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    static std::filesystem::path MakeFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "qvxadmind-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder");
        return pattern;
    }

    static std::string RandomPassword() {
        static constexpr char kAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
        std::random_device random;
        std::string password;
        for (int i = 0; i < 24; ++i) password.push_back(kAlphabet[random() % (sizeof kAlphabet - 1)]);
        return password;
    }

    pid_t Spawn(const std::vector<std::string>& args, int stdoutFd) {
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            if (std::strncmp(*e, "QVX_REGISTRY=", 13) != 0 && std::strncmp(*e, "QVXADMIND_PASSWORD=", 19) != 0)
                env.emplace_back(*e);
        }
        env.push_back("QVX_REGISTRY=" + (m_folder / "registry.db").string());
        env.push_back("QVXADMIND_PASSWORD=" + m_password);
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<std::string> argStore{QVX_ADMIND_PATH};
        argStore.insert(argStore.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : argStore) argv.push_back(a.data());
        argv.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (stdoutFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
        pid_t pid = -1;
        const int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) throw std::system_error(rc, std::generic_category(), "cannot start qvxadmind");
        return pid;
    }

    void Start() {
        std::vector<std::string> args{"serve", "--data", m_data, "--listen", "127.0.0.1:0", "--dialect",
                                      m_options.dialect};
        if (!m_options.tlsCert.empty()) {
            args.insert(args.end(), {"--tls-cert", m_options.tlsCert, "--tls-key", m_options.tlsKey});
        }
        args.insert(args.end(), m_options.extraArgs.begin(), m_options.extraArgs.end());
        int pipeFds[2];
        if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe");
        try {
            m_pid = Spawn(args, pipeFds[1]);
        } catch (...) {
            ::close(pipeFds[0]);
            ::close(pipeFds[1]);
            throw;
        }
        ::close(pipeFds[1]);
        const std::string line = ReadLine(pipeFds[0]);
        ::close(pipeFds[0]);
        // "listening on 127.0.0.1:PORT"
        const std::size_t colon = line.rfind(':');
        if (line.rfind("listening on ", 0) != 0 || colon == std::string::npos) {
            Stop(SIGKILL);
            throw std::runtime_error("qvxadmind did not start: " + line);
        }
        m_host = line.substr(13, colon - 13);
        m_port = static_cast<std::uint16_t>(std::stoi(line.substr(colon + 1)));
    }

    static std::string ReadLine(int fd) {
        std::string line;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
            if (left <= 0) return line;
            pollfd entry{fd, POLLIN, 0};
            if (::poll(&entry, 1, static_cast<int>(left)) <= 0) continue;
            char c = 0;
            if (::read(fd, &c, 1) != 1 || c == '\n') return line;
            line.push_back(c);
        }
    }

    void Cleanup() {
        Stop();
        std::error_code ec;
        if (!m_folder.empty()) std::filesystem::remove_all(m_folder, ec);
    }

    AdmindOptions m_options;
    std::filesystem::path m_folder;
    std::string m_data;
    std::string m_password;
    std::string m_host;
    std::uint16_t m_port = 0;
    pid_t m_pid = -1;
};

}  // namespace qvx::testing
