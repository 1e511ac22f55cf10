// The LDAP provider against slapd beside ldapsearch, in the same run: caching every user (paged),
// every group, and generating the members of a 5,000-member group, in a directory of 10,000 users
// and 1,000 groups (and one of a quarter of that size, to show how the cost grows). Each reading
// runs in a child process of its own, so its peak memory (maximum resident set) is its own; the
// provider's reading includes making its object and binding, as ldapsearch's includes starting
// and binding. QVX_BENCH_PAGE sets the page size (10000 otherwise), QVX_BENCH_PHASES prints the
// provider's CacheUsers alone.
//
//   build/native/bin/ldap_providers_bench [users]     (default 10000; groups are users / 10)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/testing/TemporaryRegistry.h"
#include "userauth/fxUserAuth.h"
#include "userauth/testing/SlapdProcess.h"

namespace {

using namespace qvx;

struct Reading {
    double seconds;
    long peakKb;
    int status;
};

// Runs `body` in a child process; its wall time and maximum resident set. The machine is shared:
// each reading is the best of five runs.
Reading Once(const std::function<int()>& body);
Reading InChild(const std::function<int()>& body) {
    Reading best = Once(body);
    for (int i = 1; i < 5; ++i) {
        const Reading next = Once(body);
        if (next.seconds < best.seconds) best.seconds = next.seconds;
        best.peakKb = std::max(best.peakKb, next.peakKb);
        best.status |= next.status;
    }
    return best;
}

Reading Once(const std::function<int()>& body) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(body());
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return {seconds, usage.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

Reading Tool(const std::vector<std::string>& args) {
    return InChild([&] {
        std::vector<std::string> store = args;
        std::vector<char*> argv;
        for (auto& a : store) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::freopen("/dev/null", "w", stdout);
        ::setenv("LDAPNOINIT", "1", 1);
        ::execv(argv[0], argv.data());
        return 127;
    });
}

qvRef<fxUserAuth> Provider(const qvx::testing::SlapdProcess& slapd) {
    auto auth = qvRef<fxUserAuth>::Adopt(new fxUserAuth);
    auth->SetSigned(u"AuthType", 4);
    auth->SetValue(u"AuthPCName", u"127.0.0.1");
    auth->SetSigned(u"LDAPServerPort", slapd.Port());
    auth->SetValue(u"LDAPUsername", u"cn=svc,cn=Users,dc=corp,dc=example");
    auth->SetSigned(u"LDAPBindMethod", 128);
    auth->SetTransientBindPassword(u"svc-pass");
    auth->SetLDAPUsersBaseDN(u"cn=Users,dc=corp,dc=example");
    auth->SetLDAPGroupsBaseDN(u"ou=Groups,dc=corp,dc=example;cn=Users,dc=corp,dc=example");
    auth->SetValue(u"LDAPAttrUserDN", u"entryDN");
    auth->SetValue(u"LDAPAttrGroupDN", u"entryDN");
    auth->SetValue(u"LDAPAttrGroupName", u"cn");
    auth->SetValue(u"LDAPAttrGroupId", u"objectSid");
    auth->SetValue(u"LDAPGroupClassFilter", u"group");
    if (const char* page = std::getenv("QVX_BENCH_PAGE")) auth->SetLdapPageSize(static_cast<std::uint32_t>(std::atoi(page)));
    return auth;
}

void Report(const char* what, const Reading& ours, const Reading& tool) {
    std::printf("%-34s provider %7.3f s %7ld KB   ldapsearch %7.3f s %7ld KB   time x%.2f%s\n", what,
                ours.seconds, ours.peakKb, tool.seconds, tool.peakKb, ours.seconds / tool.seconds,
                ours.status || tool.status ? "   (FAILED)" : "");
    std::fflush(stdout);
}

void Run(int users) {
    qvx::testing::SlapdOptions options;
    options.shape.users = users;
    options.shape.groups = users / 10;
    options.shape.membersPerGroup = 10;
    options.shape.bigGroupMembers = users / 2;
    options.shape.specials = false;
    options.sizeLimit = 0;  // unlimited
    const auto loadStart = std::chrono::steady_clock::now();
    qvx::testing::SlapdProcess slapd(options);
    std::printf("\n%d users, %d groups, a %d-member group (loaded in %.1f s)\n", users, users / 10,
                users / 2,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - loadStart).count());
    std::fflush(stdout);  // before the readings fork
    const std::string url = slapd.Url();
    const std::vector<std::string> bind = {"/usr/bin/ldapsearch", "-x", "-LLL", "-H", url, "-D",
                                           "cn=svc,cn=Users,dc=corp,dc=example", "-w", "svc-pass"};
    auto search = [&](std::vector<std::string> rest) {
        std::vector<std::string> args = bind;
        args.insert(args.end(), rest.begin(), rest.end());
        return Tool(args);
    };

    const Reading cacheUsers = InChild([&] {
        const auto t0 = std::chrono::steady_clock::now();
        auto auth = Provider(slapd);
        const auto t1 = std::chrono::steady_clock::now();
        const bool ok = auth->CacheUsers() == 0 && auth->UserCache().Count() == static_cast<std::size_t>(users) + 1;
        const auto t2 = std::chrono::steady_clock::now();
        if (std::getenv("QVX_BENCH_PHASES"))
            std::fprintf(stderr, "  object %.3f s, CacheUsers %.3f s\n",
                         std::chrono::duration<double>(t1 - t0).count(), std::chrono::duration<double>(t2 - t1).count());
        return ok ? 0 : 1;
    });
    const Reading searchUsers =
        search({"-E", "pr=10000/noprompt", "-b", "cn=Users,dc=corp,dc=example", "(objectClass=person)",
                "objectSID", "sAMAccountName", "entryDN", "displayName", "homeDirectory", "mail",
                "userAccountControl"});
    Report("CacheUsers (paged)", cacheUsers, searchUsers);

    const Reading cacheGroups = InChild([&] {
        auto auth = Provider(slapd);
        return auth->CacheGroups(u"") == 0 ? 0 : 1;
    });
    const Reading searchGroups =
        search({"-E", "pr=10000/noprompt", "-b", "dc=corp,dc=example", "(&(objectClass=group))",
                "objectSid", "cn", "member", "entryDN"});
    Report("CacheGroups (paged)", cacheGroups, searchGroups);

    const Reading members = InChild([&] {
        auto auth = Provider(slapd);
        qvString ids, list;
        return auth->GenMembers(u"Big", ids, list) == 0 ? 0 : 1;
    });
    const Reading searchMembers =
        search({"-E", "pr=10000/noprompt", "-b", "cn=Users,dc=corp,dc=example",
                "(&(objectClass=person)(|(primaryGroupID=2100)(memberOf=cn=Big,ou=Groups,dc=corp,dc=example)))",
                "objectSID", "sAMAccountName", "entryDN", "primaryGroupID", "displayName", "homeDirectory",
                "mail", "userAccountControl"});
    Report("GenMembers(Big)", members, searchMembers);
}

}  // namespace

int main(int argc, char** argv) {
    qvx::testing::UseTemporaryRegistryStore();
    const int users = argc > 1 ? std::atoi(argv[1]) : 10000;
    Run(users / 4);
    Run(users);
    return 0;
}
