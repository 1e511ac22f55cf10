// The test directory for test runs that cannot start slapd themselves (the Windows build's tests
// under wine): a native program around SlapdProcess.
//
//   slapd_fixture start DIR   starts the directory in the background and returns once it serves;
//                             DIR/slapd.env then holds "PORT TLSPORT CAFILE"
//   slapd_fixture stop DIR    stops it and removes DIR/slapd.env
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "userauth/testing/SlapdProcess.h"

namespace {

volatile sig_atomic_t g_stop = 0;
void OnStop(int) { g_stop = 1; }

int Serve(const std::filesystem::path& dir) {
    signal(SIGTERM, OnStop);
    signal(SIGINT, OnStop);
    qvx::testing::SlapdProcess slapd;
    {
        std::ofstream(dir / "slapd_fixture.pid") << ::getpid();
        const auto temp = dir / "slapd.env.new";
        std::ofstream(temp) << slapd.Port() << ' ' << slapd.TlsPort() << ' ' << slapd.CaFile() << '\n';
        std::filesystem::rename(temp, dir / "slapd.env");
    }
    while (!g_stop) ::pause();
    std::error_code ec;
    std::filesystem::remove(dir / "slapd.env", ec);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: slapd_fixture start|stop DIR\n");
        return 2;
    }
    const std::string command = argv[1];
    const std::filesystem::path dir = argv[2];
    std::error_code ec;
    if (command == "stop") {
        std::ifstream in(dir / "slapd_fixture.pid");
        pid_t pid = 0;
        if (in >> pid && pid > 0) ::kill(pid, SIGTERM);
        for (int i = 0; i < 500 && std::filesystem::exists(dir / "slapd.env", ec); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::filesystem::remove(dir / "slapd_fixture.pid", ec);
        return 0;
    }
    if (command != "start") return 2;
    std::filesystem::remove(dir / "slapd.env", ec);
    const pid_t child = ::fork();
    if (child < 0) return 1;
    if (child == 0) {
        ::setsid();
        // The server outlives this command: ctest runs the tests, then "stop".
        std::freopen("/dev/null", "r", stdin);
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        try {
            return Serve(dir);
        } catch (const std::exception& e) {
            std::ofstream(dir / "slapd_fixture.log") << e.what() << '\n';
            return 1;
        }
    }
    for (int i = 0; i < 1500; ++i) {
        if (std::filesystem::exists(dir / "slapd.env", ec)) return 0;
        int status = 0;
        if (::waitpid(child, &status, WNOHANG) == child) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::fprintf(stderr, "slapd_fixture: the test directory did not start (see %s)\n",
                 (dir / "slapd_fixture.log").c_str());
    return 1;
}
