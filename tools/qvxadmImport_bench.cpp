// Benchmark of qvxadm import and export against the reference administration service:
//   build/native/bin/qvxadm_import_bench [users [groups]]      (default 10000 users, 100 groups)
// scripts/bench-scale.sh runs it (CI runs it with a few users only).
//
// Each run against one service, each import into a fresh server:
//   raw import   a minimal client of the Administration API sending the writes the import needs:
//                one USR CREATE with the user's settings per user, one member list per group;
//   import       the qvxadm program importing the document (it reads what it compares, then writes);
//   again        the same import once more, when nothing differs (reads only);
//   export       the qvxadm program exporting that server to a file;
//   raw export   a minimal client reading the same: one USERLIST, one USR GCFG per user
//                (both exports three times in turn, the fastest of each counting).
// qvxadm runs as its own process: its time and peak memory (maximum resident set, from
// /usr/bin/time) are its own. Requests are counted by a relay between qvxadm and the service, in
// runs of their own with at most 1000 users (the relay adds time).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <sstream>

#include "adminapi/CsaHttpSession.h"
#include "adminapi/saSupport.h"
#include "automation/testing/CommandProxy.h"
#include "foundation/qvFormat.h"
#include "foundation/qvuSkinnyWide.h"
#include "foundation/qvuStrings.h"
#include "params/fxItemParams.h"
#include "params/fxServerParams.h"
#include "params/fxUserParams.h"
#include "platform/testing/TemporaryRegistry.h"
#include "service/testing/AdmindProcess.h"
#include "tools/admDocument.h"
#include "transport/pwUserGroupList.h"

namespace {

using namespace qvx;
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

double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

template <class T>
using Held = std::unique_ptr<T, qvReleaser>;

// A session of the Administration API whose commands the raw clients send themselves.
class RawSession {
public:
    RawSession(const testing::AdmindProcess& service, std::uint16_t port) {
        const qvString address = UTF8ToWide(service.Host() + ":" + std::to_string(port));
        const qvString user = UTF8ToWide(service.AdminUser()), password = UTF8ToWide(service.AdminPassword());
        if (saOpenRemoteHttpSessionEx(&m_handle, reinterpret_cast<const saChar*>(address.c_str()),
                                      reinterpret_cast<const saChar*>(user.c_str()),
                                      reinterpret_cast<const saChar*>(password.c_str()), 30) != SA_OK)
            std::abort();
    }
    ~RawSession() { saHelpCloseHttpSession(m_handle); }
    saHandle Handle() const { return m_handle; }
    CsaHttpSession& Session() const { return *saSessionOf(m_handle); }
    void Must(bool done, const char* what) const {
        if (!done) {
            std::fprintf(stderr, "%s failed\n", what);
            std::exit(1);
        }
    }

private:
    saHandle m_handle = nullptr;
};

// The writes of the import: the server and its groups, then one USR CREATE with its settings per
// user, then one member list per group.
double RawImport(const testing::AdmindProcess& service, const adm::admServerState& wanted) {
    const auto start = Clock::now();
    RawSession raw(service, service.Port());
    const qvString server = UTF8ToWide(wanted.name);
    const saChar* s = reinterpret_cast<const saChar*>(server.c_str());
    raw.Must(saServerCreate(raw.Handle(), s, reinterpret_cast<const saChar*>(u"")) == SA_OK, "SVR CREATE");
    std::map<std::string, std::uint32_t> groupIds;
    for (const auto& [group, entry] : wanted.groups) {
        const qvString name = UTF8ToWide(group);
        std::uint32_t id = 0;
        raw.Must(saGroupCreate(raw.Handle(), s, reinterpret_cast<const saChar*>(name.c_str()), &id) == SA_OK,
                 "GRP CREATE");
        groupIds[group] = id;
    }
    CsaHttpSession& session = raw.Session();
    session.SetServerName(server.c_str());
    Held<fxServerParams> owner(new fxServerParams());
    std::map<std::string, std::vector<std::uint32_t>> members;
    for (const auto& [user, entry] : wanted.users) {
        Held<fxUserParams> params(new fxUserParams(owner.get()));
        const qvString name = UTF8ToWide(user);
        params->SetUsername(name);
        params->SetPassword(u"Bench-Pa55word");
        for (const auto& [key, value] : entry.settings) params->SetParam(UTF8ToWide(key), UTF8ToWide(value));
        qvString membership = params->GetMembership();
        for (const std::string& group : entry.groups) fxIdListAdd(membership, groupIds[group]);
        params->SetMembership(membership);
        qvString xml;
        params->GetXML(xml, fxUserParams::kTag);
        raw.Must(session.Execute(u"USR", u"CREATE", name + u"\t" + xml), "USR CREATE");
        const qvString settings(session.GetField(0));
        Held<fxUserParams> createdUser(new fxUserParams(nullptr));
        createdUser->SetXML(settings, fxUserParams::kTag);
        for (const std::string& group : entry.groups) members[group].push_back(createdUser->GetUserId());
    }
    for (const auto& [group, ids] : members) {
        qvString list = u"|";
        for (std::uint32_t id : ids) list += qvFormat(u"%u|", id);
        qvString id, memberElement;
        MakeXMLElementUInt(id, u"GroupId", groupIds[group]);
        MakeXMLElement(memberElement, u"Members", list);
        const qvString element =
            u"<SETPARAM>" + id + u"<fxGroupParams>" + memberElement + u"</fxGroupParams></SETPARAM>";
        raw.Must(session.Execute(u"GRP", u"SETPARAM", element), "GRP SETPARAM");
    }
    return Since(start);
}

// The reads of an export: one USERLIST, one USR GCFG per user.
double RawExport(const testing::AdmindProcess& service, const std::string& serverName, std::size_t& users) {
    const auto start = Clock::now();
    RawSession raw(service, service.Port());
    CsaHttpSession& session = raw.Session();
    const qvString server = UTF8ToWide(serverName);
    session.SetServerName(server.c_str());
    pwUserGroupList lists;
    raw.Must(session.GetUserList(lists), "USERLIST");
    std::uint32_t id = 0;
    qvString name;
    users = 0;
    for (int i = 0; lists.Users().GetEntry(i, id, name); ++i, ++users)
        raw.Must(session.Execute(u"USR", u"GCFG", name), "USR GCFG");
    return Since(start);
}

struct Run {
    double seconds = 0;
    long peakKb = 0;
};

// qvxadm as its own process, timed, its peak memory from /usr/bin/time.
Run Qvxadm(const testing::AdmindProcess& service, std::uint16_t port, const std::string& arguments,
           const std::string& scratch) {
    const std::string memory = scratch + ".rss";
    const std::string command = "QVXADM_PASSWORD='" + service.AdminPassword() + "' /usr/bin/time -f %M -o " + memory +
                                " " QVXADM_PATH " --host " + service.Host() + " --port " + std::to_string(port) +
                                " --user " + service.AdminUser() + " --json " + arguments + " > " + scratch +
                                ".out 2>&1";
    const auto start = Clock::now();
    const int status = std::system(command.c_str());
    Run run{Since(start), 0};
    std::ifstream(memory) >> run.peakKb;
    if (status != 0) {
        std::ifstream out(scratch + ".out");
        std::cerr << "qvxadm " << arguments << " failed:\n" << out.rdbuf() << "\n";
        std::exit(1);
    }
    return run;
}

// The target and command word of each request ("USR CREATE") and how often they came.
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
        if (words == " ") {
            const std::size_t tab = text.find('\t');
            words = text.substr(0, tab) + " " + text.substr(tab + 1, text.find('\t', tab + 1) - tab - 1);
        }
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
    const int groups = std::max(1, argc > 2 ? std::atoi(argv[2]) : 100);
    const int countedUsers = std::min(users, 1000);
    const int countedGroups = std::max(1, groups * countedUsers / std::max(users, 1));

    testing::AdmindOptions options;
    options.extraArgs = {"--max-sessions", "1000"};
    testing::AdmindProcess service(options);
    const std::string scratch = (std::filesystem::temp_directory_path() /
                                 ("qvxadm-bench-" + std::to_string(std::random_device{}()))).string();
    const std::string file = scratch + ".json", exported = scratch + ".export.json", counted = scratch + ".counted.json";
    std::ofstream(file) << adm::ToDocument(Wanted("Doc", users, groups)).dump();
    std::ofstream(counted) << adm::ToDocument(Wanted("Doc", countedUsers, countedGroups)).dump();

    std::printf("%d users, %d groups, into fresh servers of one reference service on loopback\n", users, groups);
    const double raw = RawImport(service, Wanted("Raw", users, groups));
    std::printf("raw import        %8.2f s  %6.2f ms/user\n", raw, raw * 1000 / users);
    const Run import = Qvxadm(service, service.Port(), "import Imported " + file, scratch);
    std::printf("qvxadm import     %8.2f s  %6.2f ms/user  ratio %.2f  peak %ld KB\n", import.seconds,
                import.seconds * 1000 / users, import.seconds / raw, import.peakKb);
    const Run again = Qvxadm(service, service.Port(), "import Imported " + file, scratch);
    std::printf("import, no change %8.2f s  %6.2f ms/user  peak %ld KB\n", again.seconds,
                again.seconds * 1000 / users, again.peakKb);
    // Reads change nothing: each export runs three times, taking turns with the raw one, and the
    // fastest of each counts (a shared machine's other work shows less in both).
    Run exporting;
    double rawExport = 0;
    std::size_t listed = 0;
    for (int round = 0; round < 3; ++round) {
        const Run run = Qvxadm(service, service.Port(), "export Imported --output " + exported, scratch);
        if (round == 0 || run.seconds < exporting.seconds) exporting.seconds = run.seconds;
        exporting.peakKb = std::max(exporting.peakKb, run.peakKb);
        const double rawRun = RawExport(service, "Imported", listed);
        if (round == 0 || rawRun < rawExport) rawExport = rawRun;
    }
    std::printf("raw export        %8.2f s  %6.2f ms/user  (%zu users)\n", rawExport, rawExport * 1000 / users, listed);
    std::printf("qvxadm export     %8.2f s  %6.2f ms/user  ratio %.2f  peak %ld KB  document %ju bytes\n",
                exporting.seconds, exporting.seconds * 1000 / users, exporting.seconds / rawExport, exporting.peakKb,
                static_cast<std::uintmax_t>(std::filesystem::file_size(exported)));

    // Requests per user, counted by a relay in runs of their own.
    for (const char* name : {"import", "again", "export"}) {
        test::CommandProxy proxy(service.Host(), service.Port());
        const std::string run = name;
        Qvxadm(service, proxy.Port(), run == "export" ? "export Counted --output " + exported : "import Counted " + counted,
               scratch);
        const auto requests = proxy.Requests();
        std::printf("%-7s %d users, %d groups: %zu requests, %.3f per user:", name, countedUsers, countedGroups,
                    requests.size(), static_cast<double>(requests.size()) / countedUsers);
        for (const auto& [command, count] : Commands(requests)) std::printf(" [%s] %zu", command.c_str(), count);
        std::printf("\n");
    }
    for (const char* suffix : {".json", ".export.json", ".counted.json", ".rss", ".out"})
        std::filesystem::remove(scratch + suffix);
    return 0;
}
