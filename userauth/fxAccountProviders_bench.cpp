// Time and peak memory of the local account, ODBC and ADSI providers against the bare reading of
// their sources, in one run: each provider caches 10,000 users and lists the members of a
// 5,000-member group; the yardsticks read the same with getent (NSS through nss_wrapper),
// sqlite3 (the same SQLite file) and ldapsearch (the same slapd, paged). Every reading runs as a
// program of its own (this one again with "--run KIND", or the tool), so that each figure is that
// reading's own peak resident set (wait4) and wall time, the best of five runs each.
//
// Usage: providers_bench [nss] [odbc] [adsi]   (all three when none is named)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/qvuSkinnyWide.h"
#include "platform/testing/TemporaryRegistry.h"
#include "userauth/fxAuthTables.h"
#include "userauth/fxUserAuth.h"
#include "userauth/fxUserAuthTestSupport.h"
#include "userauth/testing/SlapdProcess.h"

namespace qvx {
namespace {

// Each provider run must cache at least kUsers users and list at least kMembers members of the big
// group, or RunProvider exits with 1.
constexpr int kUsers = 10000;
constexpr int kMembers = 5000;
namespace fs = std::filesystem;

// Wall time, peak resident set in KiB and exit status of one run. A status of -1 means the program
// did not exit normally.
struct Figure {
    double seconds = 0;
    long peakKiB = 0;
    int status = -1;
};

// Runs a program with extra environment entries, its output thrown away.
Figure Measure(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    // The clock starts before fork, so the time includes creating and exec'ing the process, the
    // same cost the idle run shows.
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The entries are added only in the child, so later runs start from the parent's unchanged
        // environment.
        for (const auto& e : env) ::putenv(const_cast<char*>(e.c_str()));
        std::FILE* null = std::fopen("/dev/null", "w");
        // Only standard output is discarded, so error messages still reach the terminal.
        if (null) ::dup2(::fileno(null), 1);
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    Figure f;
    f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // On Linux ru_maxrss is given in kilobytes and covers the waited child.
    f.peakKiB = usage.ru_maxrss;
    // An exec failure shows as 127 through _exit, and death by signal shows as -1.
    f.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return f;
}

// The best of five runs (the machine's other work only ever adds time).
Figure Best(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    // Each field is taken at its best on its own: the shortest time, the smallest peak, and the
    // statuses ORed so that any failed run stays nonzero (0 | 127 = 127).
    Figure best = Measure(args, env);
    for (int i = 1; i < 5; ++i) {
        const Figure f = Measure(args, env);
        if (f.seconds < best.seconds) best.seconds = f.seconds;
        best.peakKiB = std::min(best.peakKiB, f.peakKiB);
        best.status |= f.status;
    }
    return best;
}

// Ratios are provider over baseline, so 2.00 means twice the time or memory. A zero baseline
// prints 0 instead of dividing.
void Report(const char* what, const Figure& ours, const Figure& base) {
    std::printf("%-6s provider %7.3f s %8ld KiB | baseline %7.3f s %8ld KiB | ratio time %.2f, "
                "memory %.2f%s\n",
                what, ours.seconds, ours.peakKiB, base.seconds, base.peakKiB,
                base.seconds > 0 ? ours.seconds / base.seconds : 0.0,
                base.peakKiB > 0 ? double(ours.peakKiB) / double(base.peakKiB) : 0.0,
                ours.status || base.status ? "  (A RUN FAILED)" : "");
}

// Name(7) gives "u00007". Five digits cover 0 to 9999, which is every user index.
std::string Name(int i) {
    char name[16];
    std::snprintf(name, sizeof name, "u%05d", i);
    return name;
}

// The provider's reading, in this process: cache every user, then the big group's members.
int RunProvider(const std::string& kind, char** argv) {
    // Returning at once measures only the start-up and exit of this program.
    if (kind == "idle") return 0;  // the program itself, reading nothing
    testing::ScopedEnv key{"QVX_SECRET_KEY", testing::kTestSecretKey};
    auto auth = qvRef<fxUserAuth>::Adopt(new fxUserAuth);
    std::string group = "big";
    if (kind == "nss") {
        // AuthType 1, 5 and 6 select the local account, ODBC and ADSI providers, as
        // fxAccountProviders.h lists them.
        auth->SetSigned(u"AuthType", 1);
    } else if (kind == "odbc") {
        auth->SetSigned(u"AuthType", 5);
        // argv[3] is the SQLite file path that BenchOdbc passes.
        auth->SetValue(u"AuthODBCDSN", UTF8ToWide(std::string("DRIVER={SQLite3};Database=") + argv[3] + ";"));
    } else {
        auth->SetSigned(u"AuthType", 6);
        auth->SetValue(u"AuthPCName", u"127.0.0.1");
        // argv[3] is the slapd port that BenchAdsi passes.
        auth->SetValue(u"LDAPServerPort", UTF8ToWide(argv[3]));
        auth->SetValue(u"AuthDomainName", u"corp.example");
        auth->SetLDAPUsersBaseDN(u"cn=Users,dc=corp,dc=example");
        auth->SetLDAPGroupsBaseDN(u"ou=Groups,dc=corp,dc=example");
        auth->SetValue(u"LDAPAttrUserDN", u"entryDN");
        auth->SetValue(u"LDAPAttrGroupDN", u"entryDN");
        auth->SetValue(u"LDAPAttrGroupName", u"cn");
        auth->SetValue(u"LDAPAttrGroupId", u"objectSid");
        auth->SetValue(u"LDAPGroupClassFilter", u"group");
        auth->SetSigned(u"LDAPBindMethod", 128);
        auth->SetValue(u"LDAPUsername", u"cn=svc,cn=Users,dc=corp,dc=example");
        // This receives the same text that the ldapsearch baseline binds with through -w.
        auth->SetLDAPCreationDateTime(u"svc-pass");
        // BenchAdsi's member search also uses the base cn=Big for this group.
        group = "Big";
    }
    // Caching fewer than kUsers users also counts as a failure, so a partial read shows as a
    // failed run rather than a fast one.
    if (auth->CacheUsers() != 0 || auth->UserCache().Count() < kUsers) {
        std::fprintf(stderr, "%s: CacheUsers: %s\n", kind.c_str(), WideToUTF8(auth->QVGetErrorText()).c_str());
        return 1;
    }
    qvString ids, list;
    if (auth->GenMembers(UTF8ToWide(group), ids, list) != 0) {
        std::fprintf(stderr, "%s: GenMembers: %s\n", kind.c_str(), WideToUTF8(auth->QVGetErrorText()).c_str());
        return 1;
    }
    // The member count is taken as half the bars in `list`; for example, 10,000 bars count as
    // 5,000 members.
    std::size_t bars = 0;
    for (char16_t c : list) bars += c == u'|';
    if (bars / 2 < kMembers) {
        std::fprintf(stderr, "%s: %zu members\n", kind.c_str(), bars / 2);
        return 1;
    }
    return 0;
}

// Writes passwd and group files in the colon-separated NSS format, which nss_wrapper then serves
// to both sides.
void BenchNss(const std::string& self, const fs::path& dir) {
    const std::string passwd = (dir / "passwd").string(), group = (dir / "group").string();
    {
        std::ofstream p(passwd), g(group);
        // The group line has no members after its last colon until the loop appends them.
        g << "big:x:50000:";
        for (int i = 0; i < kUsers; ++i) {
            p << Name(i) << ":x:" << 20000 + i << ":" << 30000 + i << ":User " << i << ":/home/" << Name(i)
              << ":/bin/sh\n";
            // The first kMembers users join, comma-separated with no leading comma:
            // "big:x:50000:u00000,u00001,...".
            if (i < kMembers) g << (i ? "," : "") << Name(i);
        }
        g << "\n";
    }
    // With this environment, both this program and getent see the files written above as the
    // system's users and groups.
    const std::vector<std::string> env = {"LD_PRELOAD=libnss_wrapper.so", "NSS_WRAPPER_PASSWD=" + passwd,
                                          "NSS_WRAPPER_GROUP=" + group};
    const Figure ours = Best({self, "--run", "nss"}, env);
    // getent reads every user, then the group (its members are listed by name).
    const Figure users = Best({"getent", "passwd"}, env);
    const Figure members = Best({"getent", "group", "big"}, env);
    // The two readings run one after the other, so their times add. Each is a separate process, so
    // the peak is the larger of the two.
    Figure base{users.seconds + members.seconds, std::max(users.peakKiB, members.peakKiB),
                users.status | members.status};
    Report("nss", ours, base);
}

void BenchOdbc(const std::string& self, const fs::path& dir) {
    const std::string file = (dir / "directory.db").string();
    {
        auto db = qvRef<qvDatabase>::Adopt(new qvDatabase);
        db->DBOpen({}, {}, {}, {}, UTF8ToWide("DRIVER={SQLite3};Database=" + file + ";"));
        fxAuthUserTable users(db.get());
        fxAuthGroupTable groups(db.get());
        fxAuthMembers members(db.get());
        users.VerifyTable();
        groups.VerifyTable();
        members.VerifyTable();
        // All inserts go in one transaction, committed before any measurement starts.
        db->BeginTrans();
        for (int i = 0; i < kUsers; ++i)
            users.QueryDoInsert({{u"userid", std::int64_t{i + 1}}, {u"uname", UTF8ToWide(Name(i))},
                                 {u"upass", qvString(u"x")}, {u"ufullname", UTF8ToWide("User " + Name(i))},
                                 {u"uhomedir", UTF8ToWide("/home/" + Name(i))}, {u"uenabled", std::int64_t{1}}});
        groups.QueryDoInsert({{u"groupid", std::int64_t{1}}, {u"gname", qvString(u"big")}, {u"gdesc", qvString()}});
        for (int i = 0; i < kMembers; ++i)
            members.QueryDoInsert({{u"groupid", std::int64_t{1}}, {u"userid", std::int64_t{i + 1}}});
        db->CommitTrans();
    }
    const Figure ours = Best({self, "--run", "odbc", file});
    // The baseline reads every user row, then joins the members of group 1 with their names.
    const Figure base = Best(
        {"sqlite3", file,
         "select * from qv_uausers; select u.userid, u.uname from qv_uamembers m join qv_uausers u "
         "on u.userid = m.userid where m.groupid = 1;"});
    Report("odbc", ours, base);
}

void BenchAdsi(const std::string& self) {
    testing::SlapdOptions options;
    options.shape.users = kUsers;
    options.shape.groups = 0;
    options.shape.specials = false;
    options.shape.bigGroupMembers = kMembers;
    // The size limit is above kUsers, so a single search may return every user.
    options.sizeLimit = 100000;
    testing::SlapdProcess slapd(options);
    const std::string port = std::to_string(slapd.Port());
    const Figure ours = Best({self, "--run", "adsi", port});
    const std::string uri = "ldap://127.0.0.1:" + port;
    // pr=10000/noprompt pages the user search at 10,000 entries a page. LDAPNOINIT=1 keeps libldap
    // from reading its configuration files, so only these options apply.
    const Figure users = Best({"ldapsearch", "-x", "-LLL", "-H", uri, "-D",
                                  "cn=svc,cn=Users,dc=corp,dc=example", "-w", "svc-pass", "-E",
                                  "pr=10000/noprompt", "-b", "cn=Users,dc=corp,dc=example",
                                  "(objectClass=person)", "objectSid", "sAMAccountName", "entryDN",
                                  "primaryGroupID", "displayName", "homeDirectory", "mail",
                                  "userAccountControl", "memberOf"},
                                 {"LDAPNOINIT=1"});
    // A base-scope read of the group entry's member attribute alone.
    const Figure members = Best({"ldapsearch", "-x", "-LLL", "-H", uri, "-D",
                                    "cn=svc,cn=Users,dc=corp,dc=example", "-w", "svc-pass", "-s",
                                    "base", "-b", "cn=Big,ou=Groups,dc=corp,dc=example",
                                    "(objectClass=*)", "member"},
                                   {"LDAPNOINIT=1"});
    Figure base{users.seconds + members.seconds, std::max(users.peakKiB, members.peakKiB),
                users.status | members.status};
    Report("adsi", ours, base);
}

}  // namespace
}  // namespace qvx

int main(int argc, char** argv) {
    // The registry store is chosen before any other code runs, in the parent and in every --run
    // child alike.
    [[maybe_unused]] static const bool store = qvx::testing::UseTemporaryRegistryStore();
    // Child mode: argv[2] names the reading, and argv[3], when given, is its file or port.
    if (argc >= 3 && std::strcmp(argv[1], "--run") == 0) return qvx::RunProvider(argv[2], argv);
    // The children re-exec this same binary by its resolved path.
    const std::string self = qvx::fs::canonical("/proc/self/exe").string();
    // The process id in the name keeps two runs at the same time from sharing files.
    const qvx::fs::path dir = qvx::fs::temp_directory_path() / ("qvx_providers_bench_" + std::to_string(::getpid()));
    qvx::fs::create_directories(dir);
    std::vector<std::string> kinds(argv + 1, argv + argc);
    // Names other than the three are ignored by the loop below.
    if (kinds.empty()) kinds = {"nss", "odbc", "adsi"};
    std::printf("%d users, a group of %d members\n", qvx::kUsers, qvx::kMembers);
    // This floor shows how much of each provider figure is the program itself.
    const auto idle = qvx::Best({self, "--run", "idle"});
    std::printf("this program reading nothing: %.3f s, %ld KiB\n", idle.seconds, idle.peakKiB);
    for (const auto& kind : kinds) {
        if (kind == "nss") qvx::BenchNss(self, dir);
        if (kind == "odbc") qvx::BenchOdbc(self, dir);
        if (kind == "adsi") qvx::BenchAdsi(self);
    }
    // Removes the passwd, group and database files written by the benchmarks.
    qvx::fs::remove_all(dir);
    return 0;
}
