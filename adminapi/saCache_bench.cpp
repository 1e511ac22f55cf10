// What one cached user costs: 64 users of a server (each in Everyone and two groups of its own
// server) read through one session against the reference service, the heap in use measured
// before and after (mallinfo2), per user. Beside it in the same run:
//   - the bare baseline: the size of a user's settings text (the XML the service sends, held as
//     the system's UTF-16 text);
//   - the same users read into sets of their own, each with the parent chain the read builds
//     (what every cached user cost before the chains shared their copies and rested as text).
// The figures are counters; the time is not what this measures.
#include <cstdlib>  // defines __GLIBC__ with the C library's features
#if defined(QVX_HAVE_ADMIND) && defined(__GLIBC__)
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <memory>
#include <string>
#include <vector>

#include "adminapi/saParams.h"
#include "adminapi/saSupport.h"
#include "params/fxServerParams.h"
#include "params/fxUserParams.h"
#include "platform/testing/TemporaryRegistry.h"
#include "service/testing/AdmindProcess.h"

namespace qvx {
namespace {

[[maybe_unused]] const bool g_store = testing::UseTemporaryRegistryStore();
[[maybe_unused]] const bool g_key =
    ::setenv("QVX_SECRET_KEY", "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff", 0) == 0;

constexpr int kUsers = 64;
constexpr char16_t kServer[] = u"Bench";

const saChar* W(const qvString& text) { return reinterpret_cast<const saChar*>(text.c_str()); }
qvString Wide(const std::string& text) { return qvString(text.begin(), text.end()); }
qvString UserName(int i) { return u"user" + Wide(std::to_string(i)); }

std::size_t HeapInUse() {
    malloc_trim(0);
    return mallinfo2().uordblks;
}

// The service with one server of kUsers users, each with a full name and in two groups.
struct Service {
    testing::AdmindProcess process;
    Service() {
        saHandle h = Open();
        saServerCreate(h, W(kServer), W(u""));
        std::uint32_t id = 0;
        saGroupCreate(h, W(kServer), W(u"Staff"), &id);
        saGroupCreate(h, W(kServer), W(u"Remote"), &id);
        saServerSetAttr(h, W(kServer), W(u"MaxConnects"), W(u"42"));
        for (int i = 0; i < kUsers; ++i) {
            const qvString user = UserName(i);
            saUserCreate(h, W(kServer), W(user), W(u""));
            saUserSetAttr(h, W(kServer), W(user), W(u"FullName"), W(u"Full name of " + user));
            saGroupAddMember(h, W(kServer), W(u"Staff"), W(user));
            saGroupAddMember(h, W(kServer), W(u"Remote"), W(user));
        }
        saHelpCloseHttpSession(h);
    }
    saHandle Open() {
        saHandle h = nullptr;
        if (saOpenRemoteHttpSessionEx(&h, W(Wide(process.Address())), W(Wide(process.AdminUser())),
                                      W(Wide(process.AdminPassword())), 10) != SA_OK)
            std::abort();
        return h;
    }
};

Service& TheService() {
    static Service service;
    return service;
}

// The session's cache: every user read once (saUserGetAttr), the heap measured with the session
// open before and after.
void BM_CachedUserHeap(benchmark::State& state) {
    Service& service = TheService();
    double perUser = 0;
    double textBytes = 0;
    double sharedParents = 0;
    double marginal = 0;
    for (auto _ : state) {
        saHandle h = service.Open();
        saChar value[256];
        // The server's settings and the first reads' one-time costs outside the figure.
        saServerGetAttr(h, W(kServer), W(u"MaxConnects"), value, 256);
        const std::size_t before = HeapInUse();
        std::size_t atFirstEight = 0;
        for (int i = 0; i < kUsers; ++i) {
            if (saUserGetAttr(h, W(kServer), W(UserName(i)), W(u"FullName"), value, 256) != SA_OK) std::abort();
            if (i == 7) atFirstEight = HeapInUse();
        }
        const std::size_t after = HeapInUse();
        perUser = (static_cast<double>(after) - static_cast<double>(before)) / kUsers;
        // One more user once the live sets and the shared copies are there.
        marginal = (static_cast<double>(after) - static_cast<double>(atFirstEight)) / (kUsers - 8);
        sharedParents = static_cast<double>(saSessionOf(h)->SharedParents());
        // The settings text of one user, as the service sends it.
        saSessionOf(h)->Execute(u"USR", u"GCFG", UserName(0));
        textBytes = static_cast<double>(saSessionOf(h)->GetField(0).size() * sizeof(char16_t));
        if (fxUserParams* set = saSessionOf(h)->FetchUser(UserName(0), false)) {
            qvString xml;
            set->GetXML(xml, fxUserParams::kTag);
            state.counters["set_text_bytes"] = static_cast<double>(xml.size() * sizeof(char16_t));
        }
        saHelpCloseHttpSession(h);
    }
    state.counters["bytes_per_cached_user"] = perUser;
    state.counters["settings_text_bytes"] = textBytes;
    state.counters["beyond_text_bytes"] = perUser - textBytes;
    state.counters["shared_parent_copies"] = sharedParents;
    state.counters["bytes_per_further_user"] = marginal;
}
BENCHMARK(BM_CachedUserHeap)->Iterations(3)->Unit(benchmark::kMillisecond);

// The same users read into sets of their own with their parent chains (whole-set reads).
void BM_UserSetsWithOwnChains(benchmark::State& state) {
    Service& service = TheService();
    double perUser = 0;
    for (auto _ : state) {
        saHandle h = service.Open();
        saChar value[256];
        saServerGetAttr(h, W(kServer), W(u"MaxConnects"), value, 256);
        // Bound to the server's settings, as the session's sets are.
        saParamsPtr<fxServerParams> server(new fxServerParams);
        if (saServerGetParams(h, W(kServer), nullptr, server.get()) != SA_OK) std::abort();
        std::vector<saParamsPtr<fxUserParams>> sets;
        sets.reserve(kUsers);
        const std::size_t before = HeapInUse();
        for (int i = 0; i < kUsers; ++i) {
            sets.emplace_back(new fxUserParams(server.get()));
            if (saUserGetParams(h, W(kServer), W(UserName(i)), nullptr, sets.back().get()) != SA_OK) std::abort();
        }
        const std::size_t after = HeapInUse();
        perUser = (static_cast<double>(after) - static_cast<double>(before)) / kUsers;
        sets.clear();
        saHelpCloseHttpSession(h);
    }
    state.counters["bytes_per_user"] = perUser;
}
BENCHMARK(BM_UserSetsWithOwnChains)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qvx
#endif
