// qvxadmind: the reference administration service.
//   qvxadmind init --data FILE --admin NAME        (password from QVXADMIND_PASSWORD or a prompt)
//   qvxadmind serve --data FILE [--listen 127.0.0.1:PORT] [--dialect auto|tab|xml] [--tls-cert F --tls-key F]
//   qvxadmind sessions add|load|clear --data FILE ...
#include <pthread.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <atomic>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "platform/Utf8.h"
#include "qvxBuildVersion.h"
#include "service/AdminFront.h"
#include "service/ClientSessions.h"
#include "service/StoreSetup.h"

using namespace qvx;
using namespace qvx::admind;

namespace {

// The settings classes read their product profile from the registry store: the service keeps its
// own beside its data file, unless QVX_REGISTRY names one.
void UseRegistryBeside(const std::string& data) {
    // For example, --data /srv/admind.db uses /srv/admind.db.registry. A QVX_REGISTRY already set
    // is left as it is, and the test fixture sets its own.
    if (std::getenv("QVX_REGISTRY") == nullptr) ::setenv("QVX_REGISTRY", (data + ".registry").c_str(), 1);
}

std::string ReadPassword() {
    // The environment variable wins over any input, so init can run without a terminal.
    if (const char* value = std::getenv("QVXADMIND_PASSWORD")) return value;
    // Piped input is read as one line with no prompt.
    if (!::isatty(STDIN_FILENO)) {
        std::string line;
        std::getline(std::cin, line);
        return line;
    }
    std::cerr << "Password: " << std::flush;
    // The original terminal settings are kept so they can be restored after the line is read.
    termios saved{};
    ::tcgetattr(STDIN_FILENO, &saved);
    termios quiet = saved;
    // Only echo is cleared, so the terminal still hands over a whole line at a time.
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    std::string line;
    std::getline(std::cin, line);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    // The Enter the user typed was not echoed, so a newline is printed to end the prompt line.
    std::cerr << "\n";
    return line;
}

int Init(const std::string& data, const std::string& admin, bool disabled) {
    const std::string password = ReadPassword();
    // An empty password exits with 2 before the store is opened, distinct from the 1 that main
    // returns for exceptions.
    if (password.empty()) {
        std::cerr << "qvxadmind: an empty password is not allowed\n";
        return 2;
    }
    // The registry path must be set before the store is opened and EnsureAdminServer loads server
    // settings.
    UseRegistryBeside(data);
    AdminStore store(data);
    EnsureAdminServer(store);
    // The name is passed as UTF-16. A name SetAdministrator refuses throws std::invalid_argument,
    // which main reports with exit code 1.
    SetAdministrator(store, platform::Utf8ToUtf16(admin), password, !disabled);
    std::cout << "store " << data << " ready; administrator " << admin << (disabled ? " (disabled)" : "") << "\n";
    return 0;
}

// SIGINT and SIGTERM are taken by one thread, which stops the service.
int Serve(const std::string& data, FrontOptions options, SessionLimits limits) {
    UseRegistryBeside(data);
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // The stop signals are blocked before any thread starts, so every later thread inherits the
    // mask. The signals then stay pending for sigtimedwait in the waiter instead of ending the
    // process.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    AdminStore store(data);
    EnsureAdminServer(store);
    // A store without administrators still serves; it only gets a warning.
    if (store.AdminCount() == 0) std::cerr << "qvxadmind: warning: no administrator yet (run qvxadmind init)\n";
    AdminSessions sessions(limits);
    AdminFront front(options, store, sessions);
    // Bind returns the port actually bound, which differs from options.port when that is 0.
    const int port = front.Bind();
    // std::endl flushes the line at once, because a parent reading a pipe, such as the test
    // fixture, waits for it to learn the port.
    std::cout << "listening on " << options.host << ":" << port << std::endl;

    std::atomic<bool> done{false};
    std::thread waiter([&] {
        const timespec tick{0, 200'000'000};
        // The wait is bounded by the 200 ms tick, so the thread also notices done and exits when
        // Run returns without a signal.
        while (!done.load()) {
            if (::sigtimedwait(&stopSignals, nullptr, &tick) > 0) {
                // Stopping the front makes Run return in the main thread.
                front.Stop();
                return;
            }
        }
    });
    front.Run();
    // Set after Run returns, so the waiter leaves within one tick and join does not hang.
    done = true;
    waiter.join();
    std::cout << "stopped" << std::endl;
    return 0;
}

Dialect ParseDialect(const std::string& text) {
    // Any other text falls back to Auto, though the --dialect check admits only the three values.
    if (text == "tab") return Dialect::Tab;
    if (text == "xml") return Dialect::Xml;
    return Dialect::Auto;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"qvxadmind: the reference administration service"};
    // Exactly one of init, serve or sessions must be given, so only one set of options is filled.
    app.require_subcommand(1);
    app.set_version_flag("--version", "qvxadmind " QVX_BUILD_VERSION);
    // data is shared by the --data option of every subcommand, since only one subcommand is
    // parsed.
    std::string data;

    CLI::App* init = app.add_subcommand("init", "Prepare a store and add (or reset) an administrator");
    std::string admin;
    bool disabled = false;
    init->add_option("--data", data, "Store file (SQLite)")->required();
    init->add_option("--admin", admin, "Administrator name")->required();
    init->add_flag("--disabled", disabled, "Add the administrator with the account disabled");

    CLI::App* serve = app.add_subcommand("serve", "Answer administration commands");
    FrontOptions options;
    SessionLimits limits;
    std::string listen = "127.0.0.1:0";
    std::string dialect = "auto";
    std::string sessionsFile;
    // The defaults are a 30 s request timeout, a 10 s idle timeout and a 1800 s session timeout.
    long requestTimeout = 30;
    long idleTimeout = 10;
    long sessionTimeout = 30 * 60;
    serve->add_option("--data", data, "Store file (SQLite)")->required();
    serve->add_option("--listen", listen, "Address and port (port 0: any free port, printed)");
    serve->add_option("--dialect", dialect, "Reply dialect")->check(CLI::IsMember({"auto", "tab", "xml"}));
    serve->add_option("--tls-cert", options.tlsCert, "PEM certificate chain: serve TLS only");
    serve->add_option("--tls-key", options.tlsKey, "PEM private key of the certificate");
    serve->add_option("--max-connections", options.maxConnections, "Concurrent connections");
    serve->add_option("--max-connections-per-source", options.maxPerSource,
                      "Concurrent connections from one client address");
    serve->add_option("--request-timeout", requestTimeout, "Seconds a request may take to arrive");
    serve->add_option("--idle-timeout", idleTimeout, "Seconds a silent client is kept");
    serve->add_option("--session-timeout", sessionTimeout, "Seconds an unused session lives");
    serve->add_option("--max-sessions", limits.maxPerAdmin, "Sessions per administrator");
    serve->add_option("--lock-failures", options.policy.maxFailures, "Failed logins that lock an account");
    serve->add_option("--lock-seconds", options.policy.lockSeconds, "Seconds an account stays locked");
    serve->add_flag("--log", options.log, "One line per command on standard error");
    serve->add_option("--sessions", sessionsFile, "JSON file: the client sessions, replacing those stored");

    CLI::App* sessionsCmd = app.add_subcommand("sessions", "Client sessions shown by the session statistics");
    sessionsCmd->require_subcommand(1);
    CLI::App* add = sessionsCmd->add_subcommand("add", "Add one client session to a server");
    ClientSessionEntry client;
    std::string server, user, sessionId;
    add->add_option("--data", data, "Store file (SQLite)")->required();
    add->add_option("--server", server, "Server name")->required();
    add->add_option("--user", user, "User name");
    add->add_option("--session-id", sessionId, "Session id (made up when missing)");
    add->add_option("--ip", client.ip, "Client IPv4 address");
    add->add_option("--protocol", client.protocol, "Protocol number");
    add->add_option("--type", client.type, "Session type");
    add->add_option("--last-cmd", client.lastCmd, "Last command code");
    add->add_flag("--public", client.isPublic, "An anonymous session");
    add->add_option("--bytes-this-xfer", client.bytesThisXfer, "Bytes of the current transfer");
    add->add_option("--upload-count", client.uploadCount, "Files uploaded");
    add->add_option("--upload-kb", client.uploadKB, "KB uploaded");
    add->add_option("--download-count", client.downloadCount, "Files downloaded");
    add->add_option("--download-kb", client.downloadKB, "KB downloaded");
    CLI::App* load = sessionsCmd->add_subcommand("load", "Add the client sessions of a JSON file");
    std::string jsonFile;
    load->add_option("--data", data, "Store file (SQLite)")->required();
    load->add_option("--json", jsonFile, "JSON file (an array of sessions)")->required();
    CLI::App* clear = sessionsCmd->add_subcommand("clear", "Remove every client session of a server");
    clear->add_option("--data", data, "Store file (SQLite)")->required();
    clear->add_option("--server", server, "Server name")->required();

    // On a parse error, --help or --version, the macro returns from main with CLI11's exit code.
    CLI11_PARSE(app, argc, argv);

    try {
        if (init->parsed()) return Init(data, admin, disabled);
        if (serve->parsed()) {
            // The last colon splits host and port, so "[::1]:8080" gives the host "[::1]", then
            // "::1", and the port "8080".
            const std::size_t colon = listen.rfind(':');
            if (colon == std::string::npos) throw std::invalid_argument("--listen needs HOST:PORT");
            options.host = listen.substr(0, colon);
            if (options.host.size() > 2 && options.host.front() == '[' && options.host.back() == ']')
                options.host = options.host.substr(1, options.host.size() - 2);  // [::1]:PORT
            const std::string port = listen.substr(colon + 1);
            // At most five digits keeps stoi in range. "65536" and "80a" are refused, and "0" asks
            // for any free port.
            if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos ||
                std::stoi(port) > 65535)
                throw std::invalid_argument("--listen needs HOST:PORT with a port of 0 to 65535");
            options.port = std::stoi(port);
            options.dialect = ParseDialect(dialect);
            options.requestTimeout = std::chrono::seconds(requestTimeout);
            options.idleTimeout = std::chrono::seconds(idleTimeout);
            limits.idleTimeout = std::chrono::seconds(sessionTimeout);
            // A certificate without its key, or a key without its certificate, is refused.
            if (options.tlsCert.empty() != options.tlsKey.empty())
                throw std::invalid_argument("--tls-cert and --tls-key go together");
            // The sessions file is loaded through a store of its own, which closes at the end of
            // this block before Serve opens the file again.
            if (!sessionsFile.empty()) {
                UseRegistryBeside(data);
                AdminStore store(data);
                EnsureAdminServer(store);
                ReplaceSessions(store, ReadSessionsFile(sessionsFile));
            }
            return Serve(data, options, limits);
        }
        // Only a sessions subcommand reaches here.
        UseRegistryBeside(data);
        AdminStore store(data);
        EnsureAdminServer(store);
        if (add->parsed()) {
            client.server = platform::Utf8ToUtf16(server);
            client.user = platform::Utf8ToUtf16(user);
            // Options left unset arrive as empty strings.
            client.sessionId = platform::Utf8ToUtf16(sessionId);
            AddSessions(store, {client});
        } else if (load->parsed()) {
            AddSessions(store, ReadSessionsFile(jsonFile));
        } else if (clear->parsed()) {
            auto row = store.FindItem(ItemKind::Server, 0, platform::Utf8ToUtf16(server));
            // An unknown server name ends with exit code 1.
            if (!row) throw std::invalid_argument("no server named " + server);
            store.Transaction([&] { store.ClearClientSessions(row->id); });
        }
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "qvxadmind: " << error.what() << "\n";
        return 1;
    }
}
