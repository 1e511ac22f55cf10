/*
 * Runs the directory commands against a directory-provider layer made for this run alone.
 * DirectoryCommand fills an fxUserAuth from an FXUA XML file or, through the object, from the
 * server's settings. It then checks AuthType, configures the layer and, for the LDAP kinds, hands
 * it a bind password from the environment or the terminal. Next it dispatches on the command: test
 * caches groups and users and reports where and how it bound and how long it took, users and
 * groups list cached records sorted by name, and members and membership parse the layer's
 * "id|name|" lists. Each answer is an admOutput::Report of text lines and a JSON value, and layer
 * failures become admMethodError through Fail.
 */
#include "tools/admDirectory.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>

#include "foundation/qvuSkinnyWide.h"
#include "platform/SecretCipher.h"
#include "tools/admErrors.h"
#include "userauth/fxUserAuth.h"

namespace qvx::adm {
namespace {

using Clock = std::chrono::steady_clock;

// Keys whose stored values are secrets: never read for this (the bind password is asked for).
bool IsSecretKey(const qvString& key) {
    return key == u"LDAPCreationDateTime" || key == u"AuthODBCTimestamp" || key == u"DBPWD";
}

std::string Narrow(const qvString& text) { return WideToUTF8(text); }

// The layer's failure as the tool reports it: the code, and the report with the sub-error and
// the directory's own text.
[[noreturn]] void Fail(fxUserAuth& auth, const std::string& what) {
    // Takes the layer's last error code and text after a failed call; that text is what the user
    // sees.
    throw admMethodError(what, static_cast<long>(auth.QVGetLastError()), Narrow(auth.QVGetErrorText()));
}

void LoadSettingsFile(fxUserAuth& auth, const std::string& file) {
    // Read in binary so the bytes reach UTF8ToWide unchanged. An unreadable file is a usage error,
    // not a directory failure.
    std::ifstream in(file, std::ios::binary);
    if (!in) throw admUsageError("cannot read the settings file " + file);
    std::stringstream text;
    text << in.rdbuf();
    const qvString xml = UTF8ToWide(text.str());
    // Only checks that "<FXUA" appears somewhere; the layer's own parse then rejects a malformed
    // document with its own text.
    if (xml.find(u"<FXUA") == qvString::npos)
        throw admUsageError(file + " is not an FXUA settings document (<FXUA>...</FXUA>)");
    if (auth.QVSetErrorXML(xml) != 0) throw admUsageError(file + ": " + Narrow(auth.QVGetErrorText()));
}

void LoadServerSettings(fxUserAuth& auth, admObject& object, const std::string& server) {
    // Every non-secret key the layer knows is collected before any is set, so the walk over its
    // parameter list ends before values change.
    qvParamPosition position = auth.GetStartPosition();
    std::vector<qvString> keys;
    while (position) {
        qvString name;
        qvBaseParam* parameter = nullptr;
        auth.GetNextAssoc(position, name, parameter);
        if (!IsSecretKey(name)) keys.push_back(name);
    }
    // One ServerGetAttr per key, so the number of requests grows with the number of keys the layer
    // knows.
    for (const qvString& key : keys) {
        try {
            auth.SetValue(key, UTF8ToWide(object.ServerGetAttr(server, Narrow(key))));
        } catch (const admMethodError&) {
            if (key == u"AuthType") throw;  // the others keep their defaults
        }
    }
}

std::string BindPassword(admContext& context, const std::string& user) {
    // No bind user means an anonymous bind: neither the environment nor the terminal is consulted.
    if (user.empty()) return {};
    // The environment comes before the terminal, so a run with the variable set never prompts.
    if (auto password = context.environment("QVXADM_BIND_PASSWORD")) return *password;
    auto typed = context.readSecret("Bind password for " + user + ": ");
    // readSecret gives nothing when there is no terminal, which ends the run with a usage error
    // naming the variable.
    if (!typed) throw admUsageError("no bind password: set QVXADM_BIND_PASSWORD or run on a terminal");
    return *typed;
}

std::string BindForm(fxUserAuth& auth) {
    const qvString user = auth.GetLDAPUsername();
    if (user.empty()) return "anonymous";
    const std::int32_t method = auth.GetLDAPBindMethod();
    if (method == 128) return "simple bind as " + Narrow(user);
    const qvString domain = user.find(u'@') == qvString::npos ? auth.GetAuthDomainName() : qvString();
    return "identity bind (method " + std::to_string(method) + ") as " + Narrow(user) +
           (domain.empty() ? "" : " in " + Narrow(domain));
}

// Fields of one record for JSON; the text listing shows only the name, the id and a disabled mark.
nlohmann::json UserJson(const fxAuthUserRec& user) {
    return {{"name", Narrow(user.m_strUsername)}, {"id", user.m_dwUserId},
            {"nativeId", Narrow(user.m_strNativeId)}, {"dn", Narrow(user.m_strDN)},
            {"fullName", Narrow(user.m_strFullName)}, {"email", Narrow(user.m_strEmail)},
            {"enabled", user.m_bEnabled}};
}

nlohmann::json GroupJson(const fxAuthGroupRec& group) {
    return {{"name", Narrow(group.m_strGroupName)}, {"id", group.m_dwGroupId},
            {"nativeId", Narrow(group.m_strNativeId)}, {"dn", Narrow(group.m_strDN)}};
}

// A member list "id|name|id|name|..." as lines "id  name" and a JSON array.
admOutput MemberList(const qvString& list) {
    std::vector<std::string> lines;
    nlohmann::json entries = nlohmann::json::array();
    std::vector<qvString> fields;
    std::size_t start = 0;
    // Each field must end with a bar, so any text after the last bar is dropped: "5|ann|7|bob|"
    // gives the fields 5, ann, 7 and bob.
    for (std::size_t bar; (bar = list.find(u'|', start)) != qvString::npos; start = bar + 1)
        fields.push_back(list.substr(start, bar - start));
    // Fields are taken in pairs and an odd last field is ignored, giving lines "5  ann" and "7
    // bob". An empty id field becomes id 0 in the JSON.
    for (std::size_t i = 0; i + 1 < fields.size(); i += 2) {
        lines.push_back(Narrow(fields[i]) + "  " + Narrow(fields[i + 1]));
        entries.push_back({{"id", std::stoul(Narrow(fields[i]).empty() ? "0" : Narrow(fields[i]))},
                           {"name", Narrow(fields[i + 1])}});
    }
    return admOutput::Report(std::move(lines), std::move(entries));
}

template <class Rec>
std::vector<const Rec*> Sorted(const typename fxAuthCache<Rec>::Maps& maps) {
    std::vector<const Rec*> records;
    for (const auto& [id, record] : maps.byId) records.push_back(record.get());
    std::sort(records.begin(), records.end(), [](const Rec* a, const Rec* b) {
        return fxAuthRecKeys<Rec>::Name(*a) < fxAuthRecKeys<Rec>::Name(*b);
    });
    return records;
}

}  // namespace

admOutput DirectoryCommand(admObject* object, admContext& context, const admDirectoryArgs& args) {
    // The layer belongs to this call only, so each run starts from its defaults.
    auto auth = qvRef<fxUserAuth>::Adopt(new fxUserAuth);
    // A settings file takes precedence and needs no object. With neither a file nor an object, the
    // layer keeps its defaults and the AuthType check below decides.
    if (!args.settingsFile.empty())
        LoadSettingsFile(*auth, args.settingsFile);
    else if (object)
        LoadServerSettings(*auth, *object, args.server);
    const std::uint32_t type = auth->GetAuthType();
    // An AuthType outside 1 to 6, 0 included, stops the run before any directory is contacted.
    if (type < 1 || type > 6)
        throw admUsageError("AuthType " + std::to_string(type) +
                            " names no directory (1 and 2 local accounts, 3 Active Directory, "
                            "4 LDAP, 5 ODBC, 6 ADSI)");
    const bool ldapBind = type == 3 || type == 4 || type == 6;
    // Configure runs once every setting is in place, before the CA file and the bind password are
    // handed over.
    auth->Configure(0);
    if (!args.caFile.empty()) auth->SetLdapTrustedCAFile(UTF8ToWide(args.caFile));
    if (ldapBind) {
        std::string password = BindPassword(context, Narrow(auth->GetLDAPUsername()));
        auth->SetTransientBindPassword(UTF8ToWide(password));
        // The local copy of the password is wiped as soon as the layer has it.
        platform::SecureClear(password);
    }

    // Timing starts after the password is obtained, so time spent at a prompt is not counted.
    const auto start = Clock::now();
    if (args.command == "test") {
        // Groups are cached before users; a non-zero return from either throws with the layer's
        // report.
        const std::uint32_t groupsRead = auth->CacheGroups(u"");
        if (groupsRead != 0) Fail(*auth, "CacheGroups");
        if (auth->CacheUsers() != 0) Fail(*auth, "CacheUsers");
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        const bool tls = type == 4 && auth->GetLDAPServerSSL();
        const std::string kind = type == 3   ? "Active Directory"
                                 : type == 4 ? "LDAP"
                                 : type == 5 ? "ODBC"
                                 : type == 6 ? "ADSI"
                                             : "local accounts";
        // Where the provider reads: an LDAP server, the ODBC data source, or the computer.
        const std::string server =
            ldapBind    ? Narrow(auth->GetAuthPCName()) + ":" + std::to_string(auth->GetLDAPServerPort())
            : type == 5 ? Narrow(auth->GetAuthODBCDSN())
                        : (auth->GetAuthPCName().empty() ? std::string("this computer")
                                                         : Narrow(auth->GetMachineName()));
        const std::string where = ldapBind ? std::string(tls ? "ldaps://" : "ldap://") + server : server;
        std::vector<std::string> lines = {
            "directory: " + kind + " at " + where,
            "bind: " + (ldapBind ? BindForm(*auth) : std::string("none")),
            "users: " + std::to_string(auth->UserCache().Count()) + " under " + Narrow(auth->GetLDAPUsersBaseDN()),
            "groups: " + std::to_string(auth->GroupCache().Count()) + " under " + Narrow(auth->GetLDAPGroupsBaseDN()),
            "time: " + std::to_string(ms) + " ms"};
        nlohmann::json document = {{"directory", kind},
                                   {"server", server},
                                   {"tls", tls},
                                   {"bind", ldapBind ? BindForm(*auth) : std::string("none")},
                                   {"users", auth->UserCache().Count()},
                                   {"groups", auth->GroupCache().Count()},
                                   {"milliseconds", ms}};
        // The domain SID line appears only for Active Directory, and only when the layer found
        // one.
        if (type == 3 && !auth->m_strSidPrefix.empty()) {
            lines.push_back("domain SID: " + Narrow(auth->m_strSidPrefix));
            document["domainSid"] = Narrow(auth->m_strSidPrefix);
        }
        return admOutput::Report(std::move(lines), std::move(document));
    }
    if (args.command == "users") {
        if (auth->CacheUsers() != 0) Fail(*auth, "CacheUsers");
        std::vector<std::string> lines;
        nlohmann::json entries = nlohmann::json::array();
        // Each listing caches only what it shows: users reads no groups and groups reads no users.
        for (const fxAuthUserRec* user : Sorted<fxAuthUserRec>(auth->UserCache().Contents())) {
            lines.push_back(Narrow(user->m_strUsername) + "  " + std::to_string(user->m_dwUserId) +
                            (user->m_bEnabled ? "" : "  (disabled)"));
            entries.push_back(UserJson(*user));
        }
        return admOutput::Report(std::move(lines), std::move(entries));
    }
    if (args.command == "groups") {
        if (auth->CacheGroups(u"") != 0) Fail(*auth, "CacheGroups");
        std::vector<std::string> lines;
        nlohmann::json entries = nlohmann::json::array();
        for (const fxAuthGroupRec* group : Sorted<fxAuthGroupRec>(auth->GroupCache().Contents())) {
            lines.push_back(Narrow(group->m_strGroupName) + "  " + std::to_string(group->m_dwGroupId));
            entries.push_back(GroupJson(*group));
        }
        return admOutput::Report(std::move(lines), std::move(entries));
    }
    // The layer fills both texts, but only `list`, the id-and-name pairs, is shown.
    qvString ids, list;
    if (args.command == "members") {
        if (auth->GenMembers(UTF8ToWide(args.name), ids, list) != 0) Fail(*auth, "GenMembers");
        return MemberList(list);
    }
    if (args.command == "membership") {
        if (auth->GenMembership(UTF8ToWide(args.name), ids, list) != 0) Fail(*auth, "GenMembership");
        return MemberList(list);
    }
    // Reached only for a command name other than the five above.
    throw admUsageError("unknown directory command " + args.command);
}

}  // namespace qvx::adm
