// Group members and a user's groups through the Administration API, against replies scripted in
// memory (no network), each beside a plain walk over the same parsed lists in the same run:
//   - the 50,000 members of a group on a server of 100,000 users (saGroupMembersFirst/Next);
//   - the groups of a user who is in 1,000 of them (saUserGetGroups).
// The API figures include what the calls do on the way: the USERLIST reply decoded into the
// lists, the group's (or user's) settings read; the baselines cover those too where named.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "adminapi/CsaHttpSession.h"
#include "adminapi/saSupport.h"
#include "foundation/qvEncoder.h"
#include "foundation/qvNumbers.h"
#include "params/fxGroupParams.h"
#include "params/fxServerParams.h"
#include "params/fxUserParams.h"
#include "platform/testing/TemporaryRegistry.h"

namespace qvx {
namespace {

[[maybe_unused]] const bool g_store = testing::UseTemporaryRegistryStore();

constexpr int kUsers = 100'000;
constexpr int kMembers = 50'000;
constexpr int kUserGroups = 1'000;

template <class T>
using Ptr = std::unique_ptr<T, qvReleaser>;

qvString Base64(const std::string& text) {
    qvEncoder encoder;
    return encoder.Base64Encode(text.data(), text.size());
}

template <class T>
qvString Xml(T& list) {
    qvString xml;
    list.QVGetErrorXML(xml);
    return xml;
}

// The scripted service: every reply built once.
struct Replies {
    qvString userList;   // USERLIST: 100,000 users, 1,000 groups
    qvString server;     // SVR GCFG
    qvString group;      // GRP GCFG by name: 50,000 members (every other user)
    qvString user;       // USR GCFG: a user in the 1,000 groups
    qvString groupById;  // GRP GCFG by id

    Replies() {
        std::string users = "u\tu\t";
        for (int i = 1; i <= kUsers; ++i) users += std::to_string(i) + "\tuser" + std::to_string(i) + "\t";
        std::string groups = "g\tg\t";
        for (int i = 1; i <= kUserGroups; ++i) groups += std::to_string(i) + "\tgroup" + std::to_string(i) + "\t";
        userList = u"200\tOK\t0\t\t\t1\t1\t" + Base64(groups) + u"\t" + Base64(users);

        Ptr<fxServerParams> serverParams(new fxServerParams);
        server = u"200\tOK\t0\t\t\t" + Xml(*serverParams);

        Ptr<fxGroupParams> groupParams(new fxGroupParams(nullptr, 200));
        groupParams->SetGroupName(u"Big");
        std::string members = "|";
        for (int i = 1; i <= kMembers; ++i) members += std::to_string(2 * i) + "|";
        groupParams->SetValue(u"Members", qvString(members.begin(), members.end()));
        group = u"200\tOK\t0\t\t\t" + Xml(*groupParams);

        Ptr<fxUserParams> userParams(new fxUserParams(nullptr, 7));
        userParams->SetUsername(u"user7");
        std::string membership = "|";
        for (int i = 1; i <= kUserGroups; ++i) membership += std::to_string(i) + "|";
        userParams->SetMembership(qvString(membership.begin(), membership.end()));
        user = u"200\tOK\t0\t\t\t" + Xml(*userParams);

        Ptr<fxGroupParams> small(new fxGroupParams(nullptr, 1));
        small->SetGroupName(u"group1");
        groupById = u"200\tOK\t0\t\t\t" + Xml(*small);
    }
};

const Replies& TheReplies() {
    static const Replies replies;
    return replies;
}

// A logged-in session whose service is the scripted replies.
class ScriptedSession : public CsaHttpSession {
public:
    ScriptedSession() {
        m_bRemote = 1;
        m_bNamedUser = 1;
        m_bLoggedIn = 1;
        m_pServerParams.reset(new fxServerParams);
        m_pUserParams.reset(new fxUserParams(m_pServerParams.get()));
    }
    bool SendRequest(const qvString& request, qvString& reply) override {
        const Replies& r = TheReplies();
        const qvStringView text(request);
        if (text.starts_with(u"SVR\tUSERLIST")) {
            reply = r.userList;
        } else if (text.starts_with(u"SVR\tGCFG")) {
            reply = r.server;
        } else if (text.starts_with(u"USR\tGCFG")) {
            reply = r.user;
        } else if (text.starts_with(u"GRP\tGCFG")) {
            reply = text.ends_with(u"\t") ? r.groupById : r.group;
        } else {
            reply = u"500\tunknown\t0\t\t\t";
        }
        SetReplyIsXML(false);
        return true;
    }
};

// The command client alone, answering from memory: `reply`, or `groupReply` for a group asked
// for by id.
class PlainApi : public pwApi {
public:
    bool SendRequest(const qvString& request, qvString& out) override {
        out = qvStringView(request).starts_with(u"GRP\tGCFG") && qvStringView(request).ends_with(u"\t")
                  ? groupReply
                  : reply;
        return true;
    }
    qvString reply;
    qvString groupReply;
};

const saChar* W(const char16_t* text) { return reinterpret_cast<const saChar*>(text); }

// --- members of a group --------------------------------------------------------------------

void BM_ApiGroupMembers(benchmark::State& state) {
    const saHandle h = saHandleOf(new ScriptedSession);
    saChar name[64];
    std::uint32_t id = 0;
    for (auto _ : state) {
        int count = 0;
        for (saResult r = saGroupMembersFirst(h, W(u"Main"), W(u"Big"), name, 64, &id); r == SA_OK;
             r = saGroupMembersNext(h, name, 64, &id))
            ++count;
        if (count != kMembers) state.SkipWithError("wrong member count");
    }
    saHelpCloseHttpSession(h);
    state.SetItemsProcessed(state.iterations() * kMembers);
}
BENCHMARK(BM_ApiGroupMembers)->Unit(benchmark::kMillisecond);

// The same work without the API: the USERLIST reply into the lists, the group's settings read,
// then each member's name through the id index.
void BM_PlainGroupMembers(benchmark::State& state) {
    PlainApi api;
    saChar name[64];
    for (auto _ : state) {
        api.reply = TheReplies().userList;
        pwUserGroupList lists;
        api.GetUserList(lists);
        Ptr<fxServerParams> server(new fxServerParams);
        Ptr<fxGroupParams> group(new fxGroupParams(server.get()));
        api.reply = TheReplies().group;
        api.GetGroupConfig(u"Big", *group);
        qvTokens tokens(u"|");
        const int n = tokens.Split(group->GetMembers());
        int count = 0;
        qvString found;
        for (int i = 0; i < n; ++i) {
            if (!lists.Users().LookupName(static_cast<std::uint32_t>(qvParseInt(tokens.GetToken(i))), found)) continue;
            saTruncatingCopy(name, 64, found);
            ++count;
        }
        if (count != kMembers) state.SkipWithError("wrong member count");
        benchmark::DoNotOptimize(name);
    }
    state.SetItemsProcessed(state.iterations() * kMembers);
}
BENCHMARK(BM_PlainGroupMembers)->Unit(benchmark::kMillisecond);

// The enumeration alone (saGroupMembersNext over the loaded members) beside the bare loop over
// the same parsed lists.
void BM_ApiMembersNextOnly(benchmark::State& state) {
    const saHandle h = saHandleOf(new ScriptedSession);
    saChar name[64];
    std::uint32_t id = 0;
    for (auto _ : state) {
        state.PauseTiming();
        saGroupMembersFirst(h, W(u"Main"), W(u"Big"), name, 64, &id);
        state.ResumeTiming();
        int count = 1;
        while (saGroupMembersNext(h, name, 64, &id) == SA_OK) ++count;
        if (count != kMembers) state.SkipWithError("wrong member count");
    }
    saHelpCloseHttpSession(h);
    state.SetItemsProcessed(state.iterations() * kMembers);
}
BENCHMARK(BM_ApiMembersNextOnly)->Unit(benchmark::kMillisecond);

void BM_PlainMembersWalkOnly(benchmark::State& state) {
    PlainApi api;
    api.reply = TheReplies().userList;
    pwUserGroupList lists;
    api.GetUserList(lists);
    Ptr<fxServerParams> server(new fxServerParams);
    Ptr<fxGroupParams> group(new fxGroupParams(server.get()));
    api.reply = TheReplies().group;
    api.GetGroupConfig(u"Big", *group);
    qvTokens tokens(u"|");
    const int n = tokens.Split(group->GetMembers());
    saChar name[64];
    for (auto _ : state) {
        int count = 0;
        qvString found;
        for (int i = 0; i < n; ++i) {
            if (!lists.Users().LookupName(static_cast<std::uint32_t>(qvParseInt(tokens.GetToken(i))), found)) continue;
            saTruncatingCopy(name, 64, found);
            ++count;
        }
        if (count != kMembers) state.SkipWithError("wrong member count");
        benchmark::DoNotOptimize(name);
    }
    state.SetItemsProcessed(state.iterations() * kMembers);
}
BENCHMARK(BM_PlainMembersWalkOnly)->Unit(benchmark::kMillisecond);

// --- a user's groups -----------------------------------------------------------------------

void BM_ApiUserGetGroups(benchmark::State& state) {
    const saHandle h = saHandleOf(new ScriptedSession);
    for (auto _ : state) {
        saChar* groups = nullptr;
        if (saUserGetGroups(h, W(u"Main"), W(u"user7"), &groups) != SA_OK) state.SkipWithError("failed");
        benchmark::DoNotOptimize(groups);
        saFree(groups);
    }
    saHelpCloseHttpSession(h);
    state.SetItemsProcessed(state.iterations() * kUserGroups);
}
BENCHMARK(BM_ApiUserGetGroups)->Unit(benchmark::kMillisecond);

// The same without the API: the lists and the user's settings (with its 1,000 groups) read,
// then the Membership walked through the group list's id index.
void BM_PlainUserGetGroups(benchmark::State& state) {
    PlainApi api;
    for (auto _ : state) {
        api.reply = TheReplies().userList;
        pwUserGroupList lists;
        api.GetUserList(lists);
        Ptr<fxServerParams> server(new fxServerParams);
        Ptr<fxUserParams> user(new fxUserParams(server.get()));
        api.reply = TheReplies().user;
        api.groupReply = TheReplies().groupById;
        api.GetUserConfig(u"user7", *user);
        qvTokens tokens(u"|");
        const int n = tokens.Split(user->GetMembership());
        qvString text;
        qvString found;
        for (int i = 0; i < n; ++i) {
            const auto id = static_cast<std::uint32_t>(qvParseInt(tokens.GetToken(i)));
            if (lists.Groups().LookupName(id, found)) text += qvFormat(u"%u|%s|", id, found);
        }
        benchmark::DoNotOptimize(text);
    }
    state.SetItemsProcessed(state.iterations() * kUserGroups);
}
BENCHMARK(BM_PlainUserGetGroups)->Unit(benchmark::kMillisecond);

// The walk alone: Membership to "id|name|" text over the parsed lists.
void BM_PlainUserGroupsWalkOnly(benchmark::State& state) {
    PlainApi api;
    api.reply = TheReplies().userList;
    pwUserGroupList lists;
    api.GetUserList(lists);
    std::string membership = "|";
    for (int i = 1; i <= kUserGroups; ++i) membership += std::to_string(i) + "|";
    const qvString wide(membership.begin(), membership.end());
    for (auto _ : state) {
        qvTokens tokens(u"|");
        const int n = tokens.Split(wide);
        qvString text;
        qvString found;
        for (int i = 0; i < n; ++i) {
            const auto id = static_cast<std::uint32_t>(qvParseInt(tokens.GetToken(i)));
            if (lists.Groups().LookupName(id, found)) text += qvFormat(u"%u|%s|", id, found);
        }
        benchmark::DoNotOptimize(text);
    }
    state.SetItemsProcessed(state.iterations() * kUserGroups);
}
BENCHMARK(BM_PlainUserGroupsWalkOnly)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qvx

BENCHMARK_MAIN();
