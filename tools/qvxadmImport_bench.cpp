// Benchmark of qvxadm import against the reference administration service:
//   build/native/bin/qvxadm_import_bench [users [groups]]      (default 10000 users, 100 groups)
//
// Three runs, each into a fresh server of one service:
//   bare      the same changes made by direct calls of the automation object, one call per change
//             and nothing read first: the least any client of the object can send;
//   import    qvxadm's import of the document (it reads what it compares, then writes);
//   again     the same import once more, when nothing differs (reads only).
// Reports each run's time, the object's method calls and the HTTP requests per user (requests are
// counted by a relay between object and service, in separate runs at most 1000 users with the
// same proportion of groups, since the relay adds time),
// and the ratio import / bare.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <sstream>

#include "automation/QVXKavro.h"
#include "automation/qvxGuids.h"
#include "automation/testing/CommandProxy.h"
#include "platform/testing/TemporaryRegistry.h"
#include "service/testing/AdmindProcess.h"
#include "tools/admCli.h"
#include "tools/admDocument.h"
#include "tools/admJson.h"
#include "tools/admLists.h"
#include "tools/admObject.h"
#include "tools/admRun.h"

namespace {

using namespace qvx;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

adm::admServerState Wanted(const std::string& server, int users, int groups) {
    adm::admServerState state;
    state.name = server;
    state.settings = {{"ServerDesc", "bench"}, {"Port", "2200"}};
    for (int g = 0; g < groups; ++g) state.groups["group" + std::to_string(g)].settings["HomeDir"] = "/srv/g" + std::to_string(g);
    for (int u = 0; u < users; ++u) {
        const std::string name = "user" + std::to_string(u);
        adm::admUserState& user = state.users[name];
        user.settings = {{"FullName", "User " + std::to_string(u)}, {"EmailAddress", name + "@example.org"}};
        user.groups.insert("group" + std::to_string(u % groups));
        state.groups["group" + std::to_string(u % groups)].members.insert(name);
    }
    return state;
}

IQVXKavro* NewObject() {
    IQVXKavro* object = nullptr;
    if (CreateQVXKavro(nullptr, IID_IQVXKavro, reinterpret_cast<void**>(&object)) != S_OK) std::abort();
    return object;
}

struct Figures {
    double seconds = 0;
    std::uint64_t calls = 0;
};

// The changes of the document made by direct calls, one per change.
Figures Bare(const testing::AdmindProcess& service, std::uint16_t port, const adm::admServerState& wanted) {
    adm::admObject object(NewObject());
    const auto start = Clock::now();
    object.Connect(service.Host(), port, service.AdminUser(), service.AdminPassword());
    object.ServerCreate(wanted.name, "", 0, "", 0);
    for (const auto& [key, value] : wanted.settings) object.ServerSetAttr(wanted.name, key, value);
    for (const auto& [group, entry] : wanted.groups) object.GroupCreate(wanted.name, group);
    for (const auto& [user, entry] : wanted.users) object.UserCreate(wanted.name, user, "Bench-Pa55word");
    for (const auto& [group, entry] : wanted.groups)
        for (const auto& [key, value] : entry.settings) object.GroupSetAttr(wanted.name, group, key, value);
    for (const auto& [user, entry] : wanted.users)
        for (const auto& [key, value] : entry.settings) object.UserSetAttr(wanted.name, user, key, value);
    for (const auto& [group, entry] : wanted.groups)
        object.GroupSetMembers(wanted.name, group,
                               adm::JoinNames(std::vector<std::string>(entry.members.begin(), entry.members.end())));
    return {std::chrono::duration<double>(Clock::now() - start).count(), object.Calls()};
}

// qvxadm's import, run as the program runs it.
Figures Import(const testing::AdmindProcess& service, std::uint16_t port, const std::string& server,
               const std::string& file) {
    std::ostringstream out, err;
    adm::admContext context{out, err,
                            [&](const std::string& name) -> std::optional<std::string> {
                                if (name == "QVXADM_PASSWORD") return service.AdminPassword();
                                return std::nullopt;
                            },
                            [](const std::string&) -> std::optional<std::string> { return std::nullopt; },
                            nullptr, 0};
    int status = 0;
    const auto invocation = adm::ParseArguments({"qvxadm", "--host", service.Host(), "--port", std::to_string(port),
                                                 "--user", service.AdminUser(), "--json", "import", server, file},
                                                context, status);
    const auto start = Clock::now();
    status = adm::RunInvocation(*invocation, NewObject(), context);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (status != 0) {
        std::cerr << "import failed (" << status << "): " << err.str() << out.str().substr(0, 2000) << "\n";
        std::exit(1);
    }
    const json report = json::parse(out.str());
    return {seconds, report.value("calls", std::uint64_t{0})};
}

// The target and command word of each request ("USR SET") and how often they came.
std::map<std::string, std::size_t> Commands(const std::vector<std::string>& requests) {
    const auto element = [](const std::string& text, const std::string& name) {
        const std::size_t start = text.find("<" + name + ">");
        if (start == std::string::npos) return std::string();
        const std::size_t from = start + name.size() + 2;
        return text.substr(from, text.find('<', from) - from);
    };
    std::map<std::string, std::size_t> counts;
    for (const std::string& request : requests) {
        const std::size_t body = request.find("\r\n\r\n");
        const std::string text = body == std::string::npos ? std::string() : request.substr(body + 4);
        std::string words = element(text, "QVTarget") + " " + element(text, "QVAction");
        if (words == " ") words = text.empty() ? request.substr(0, request.find(' ')) : text.substr(0, text.find('\t', 4));
        ++counts[words];
    }
    return counts;
}

}  // namespace

int main(int argc, char** argv) {
    testing::UseTemporaryRegistryStore();
    ::setenv("QVX_SECRET_KEY", "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff", 0);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure as soon as it is measured
    const int users = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int groups = argc > 2 ? std::atoi(argv[2]) : 100;
    // The relay's runs keep the document's proportions at a tenth of its size (at most 1000 users).
    const int countedUsers = std::min(users, 1000);
    const int countedGroups = std::max(1, groups * countedUsers / std::max(users, 1));

    testing::AdmindOptions options;
    options.extraArgs = {"--max-sessions", "1000"};
    testing::AdmindProcess service(options);
    const std::string file = (std::filesystem::temp_directory_path() /
                              ("qvxadm-bench-" + std::to_string(std::random_device{}()) + ".json")).string();
    const std::string counted = file + ".counted.json";
    std::ofstream(file) << adm::ToDocument(Wanted("Doc", users, groups)).dump();
    std::ofstream(counted) << adm::ToDocument(Wanted("Doc", countedUsers, countedGroups)).dump();

    std::printf("import of %d users and %d groups into a fresh server (reference service on loopback)\n", users,
                groups);
    const Figures bare = Bare(service, service.Port(), Wanted("Bare", users, groups));
    std::printf("bare object calls  %8.2f s  %8llu calls  %6.2f ms/user\n", bare.seconds,
                static_cast<unsigned long long>(bare.calls), bare.seconds * 1000 / users);
    const Figures import = Import(service, service.Port(), "Imported", file);
    std::printf("qvxadm import      %8.2f s  %8llu calls  %6.2f ms/user  ratio %.2f\n", import.seconds,
                static_cast<unsigned long long>(import.calls), import.seconds * 1000 / users,
                import.seconds / bare.seconds);
    const Figures again = Import(service, service.Port(), "Imported", file);
    std::printf("import, no change  %8.2f s  %8llu calls  %6.2f ms/user\n", again.seconds,
                static_cast<unsigned long long>(again.calls), again.seconds * 1000 / users);

    // Requests per user, counted by a relay in runs of their own.
    for (const char* run : {"bare", "import", "again"}) {
        test::CommandProxy proxy(service.Host(), service.Port());
        const std::string server = std::string("Counted") + (std::string(run) == "bare" ? "Bare" : "Import");
        if (std::string(run) == "bare")
            Bare(service, proxy.Port(), Wanted(server, countedUsers, countedGroups));
        else
            Import(service, proxy.Port(), server, counted);
        const auto requests = proxy.Requests();
        std::printf("%-7s %d users, %d groups: %zu HTTP requests, %.2f per user:", run, countedUsers, countedGroups,
                    requests.size(),
                    static_cast<double>(requests.size()) / countedUsers);
        for (const auto& [command, count] : Commands(requests)) std::printf(" [%s] %zu", command.c_str(), count);
        std::printf("\n");
    }
    std::filesystem::remove(file);
    std::filesystem::remove(counted);
    return 0;
}
