// The account database over the system's name service (NSS): reentrant getpw*/getgr* calls and
// getgrouplist. Every call grows its buffer until the answer fits (bounded), and enumerations run
// under one process-wide lock, since setpwent/getpwent_r/endpwent share the service's cursor.
#include "platform/Accounts.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

#include "platform/Utf8.h"

namespace qvx::platform {
namespace {

// Doubling from 4 KiB reaches the 16 MiB ceiling after twelve steps, so a lookup makes at most
// thirteen calls.
constexpr std::size_t kFirstBuffer = 4096;
constexpr std::size_t kLargestBuffer = 16 * 1024 * 1024;  // a group of about a million members
// Stands in for ENOMEM and for an answer too large for the ceiling, in place of the errno value.
constexpr std::uint32_t kOutOfMemory = 8;

// A single lock for every enumeration in the process, created on first use.
std::mutex& EnumerationLock() {
    static std::mutex lock;
    return lock;
}

// Runs one reentrant call with a buffer that grows while the answer does not fit. The calls
// return ERANGE for a small buffer; some NSS modules (nss_wrapper among them) return -1 with
// errno ERANGE instead: both forms grow it. Returns 0 (found or not: `found` says), or the
// error number.
template <class Call>
int WithBuffer(std::vector<char>& buffer, bool& found, Call call) {
    // The caller's buffer is kept across calls and never shrinks. The entry the call fills points
    // into it, so the buffer must outlive any use of that entry.
    if (buffer.size() < kFirstBuffer) buffer.resize(kFirstBuffer);
    for (;;) {
        errno = 0;
        void* result = nullptr;
        const int rc = call(buffer.data(), buffer.size(), &result);
        const bool tooSmall = rc == ERANGE || (rc == -1 && errno == ERANGE);
        if (tooSmall) {
            // At the ceiling, the call reports ENOMEM instead of growing further.
            if (buffer.size() >= kLargestBuffer) return ENOMEM;
            buffer.resize(buffer.size() * 2);
            continue;
        }
        found = rc == 0 && result != nullptr;
        // Not found is 0 with no result (some modules say ENOENT or ESRCH).
        if (rc == 0 || rc == ENOENT || rc == ESRCH) return 0;
        // A -1 return takes its number from errno, or EIO when errno was left at 0.
        return rc == -1 ? (errno ? errno : EIO) : rc;
    }
}

std::uint32_t FromErrno(int error) {
    // Every other errno passes through as its own number.
    return error == ENOMEM ? kOutOfMemory : static_cast<std::uint32_t>(error);
}

std::string Narrow(std::u16string_view text) { return Utf16ToUtf8(text); }
// A null field becomes an empty name.
std::u16string Widen(const char* text) { return text ? Utf8ToUtf16(text) : std::u16string(); }

// The full name is the first comma-separated field of the GECOS text.
std::u16string FullName(const char* gecos) {
    if (!gecos) return {};
    const char* comma = std::strchr(gecos, ',');
    // Example: "Build Agent,Room 4,," gives "Build Agent"; text without a comma is taken whole.
    return Utf8ToUtf16(comma ? std::string_view(gecos, static_cast<std::size_t>(comma - gecos)) : std::string_view(gecos));
}

AccountUser ToUser(const passwd& pw) {
    AccountUser user;
    user.rid = pw.pw_uid;
    user.name = Widen(pw.pw_name);
    user.fullName = FullName(pw.pw_gecos);
    user.homeDir = Widen(pw.pw_dir);
    user.primaryGroup = pw.pw_gid;
    return user;
}

AccountGroup ToGroup(const group& gr) {
    AccountGroup out;
    out.rid = gr.gr_gid;
    out.name = Widen(gr.gr_name);
    return out;
}

std::string HostName() {
    char name[256] = {};
    // The call is offered one byte less than the zeroed buffer, so the name stays terminated even
    // if gethostname truncates it. A failure gives an empty name.
    if (::gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Only this computer's accounts are reachable: an empty name, or "\\" with its host name,
// "localhost", "127.0.0.1" or ".".
bool ThisMachine(std::u16string_view machine) {
    if (machine.empty()) return true;
    // A machine name must be two backslashes followed by at least one character. Two backslashes
    // alone, or a bare host name, are refused.
    if (machine.size() < 3 || machine.substr(0, 2) != u"\\\\") return false;
    const std::string name = Narrow(machine.substr(2));
    // Example: two backslashes then "." pass, as do two backslashes then "LOCALHOST", since the
    // names are compared without case.
    return name == "." || name == "127.0.0.1" || EqualsNoCase(name, "localhost") ||
           EqualsNoCase(name, HostName());
}

// After the call, pw's strings point into buffer, which is why the caller supplies it and keeps it
// while pw is in use.
std::uint32_t FindUser(std::string_view name, passwd& pw, std::vector<char>& buffer, bool& found) {
    const std::string key(name);
    const int rc = WithBuffer(buffer, found, [&](char* b, std::size_t n, void** result) {
        return ::getpwnam_r(key.c_str(), &pw, b, n, reinterpret_cast<passwd**>(result));
    });
    return FromErrno(rc);
}

// The group form of FindUser; gr's strings live in buffer.
std::uint32_t FindGroup(std::string_view name, group& gr, std::vector<char>& buffer, bool& found) {
    const std::string key(name);
    const int rc = WithBuffer(buffer, found, [&](char* b, std::size_t n, void** result) {
        return ::getgrnam_r(key.c_str(), &gr, b, n, reinterpret_cast<group**>(result));
    });
    return FromErrno(rc);
}

// Walks every entry of an enumeration (setpwent/getpwent_r/endpwent or the group forms) under
// the enumeration lock; `visit` returns false to stop. A buffer too small for an entry is grown
// and the walk starts again, skipping the entries already visited: some modules (nss_wrapper)
// move past the entry that did not fit.
template <class Entry, class Open, class Next, class Close, class Visit>
std::uint32_t Enumerate(Open open, Next next, Close close, Visit visit) {
    // The lock is held while visit runs, and std::mutex is not recursive, so visit must not start
    // another enumeration.
    std::lock_guard lock(EnumerationLock());
    std::vector<char> buffer(kFirstBuffer);
    std::size_t visited = 0;
    std::uint32_t result = 0;
    open();
    // position counts the entries read since the last restart; visited counts those already handed
    // to visit. Example: two entries are visited and the third is too large. The buffer doubles,
    // the walk reopens, positions 0 and 1 are skipped, and the third entry is read again.
    for (std::size_t position = 0;;) {
        Entry entry{};
        Entry* found = nullptr;
        errno = 0;
        const int rc = next(&entry, buffer.data(), buffer.size(), &found);
        if (rc == ERANGE || (rc == -1 && errno == ERANGE)) {
            if (buffer.size() >= kLargestBuffer) {
                result = kOutOfMemory;
                break;
            }
            buffer.resize(buffer.size() * 2);
            close();
            open();
            position = 0;
            continue;
        }
        // ENOENT marks the end of the enumeration, so it is not an error. Any other code is
        // recorded and ends the walk.
        if (rc != 0 && rc != ENOENT) result = FromErrno(rc == -1 ? (errno ? errno : EIO) : rc);
        if (rc != 0 || !found) break;
        if (position++ < visited) continue;  // seen before the walk started again
        ++visited;
        if (!visit(entry)) break;
    }
    // close runs on every way out of the loop, including the ceiling case.
    close();
    return result;
}

template <class Visit>
std::uint32_t EachUser(Visit visit) {
    // Each passwd handed to visit points into the shared buffer and is valid only during that
    // call.
    return Enumerate<passwd>([] { ::setpwent(); },
                             [](passwd* pw, char* b, std::size_t n, passwd** r) {
                                 return ::getpwent_r(pw, b, n, r);
                             },
                             [] { ::endpwent(); }, visit);
}

template <class Visit>
std::uint32_t EachGroup(Visit visit) {
    return Enumerate<group>([] { ::setgrent(); },
                            [](group* gr, char* b, std::size_t n, group** r) {
                                return ::getgrent_r(gr, b, n, r);
                            },
                            [] { ::endgrent(); }, visit);
}

// Up to `count` entries from `index` on, each made by `make`; 234 when more follow.
template <class Entry, class Each, class Make>
std::uint32_t Page(Each each, Make make, std::uint32_t index, std::uint32_t count,
                   std::vector<Entry>& out) {
    out.clear();
    std::uint32_t position = 0;
    bool more = false;
    // position counts every entry, so nextIndex is the index to pass to resume after that entry.
    // Example: index 2 with count 2 skips entries 0 and 1, returns entries 2 and 3 with nextIndex
    // 3 and 4, and stops at entry 4 with more set.
    const std::uint32_t rc = each([&](const auto& raw) {
        if (position++ < index) return true;
        // more is set only when a further entry actually follows; exactly index plus count entries
        // give 0.
        if (out.size() >= count) {
            more = true;
            return false;
        }
        Entry entry = make(raw);
        entry.nextIndex = position;
        out.push_back(std::move(entry));
        return true;
    });
    // An error takes precedence over more, and out keeps the entries already made.
    if (rc != 0) return rc;
    return more ? kAccountMoreData : 0;
}

// The names of a group's members: its listed members, then the users whose primary group it is
// (once each, in that order), with their uids.
std::uint32_t Members(std::u16string_view groupName,
                      std::vector<std::pair<std::u16string, std::uint32_t>>& out) {
    out.clear();
    group gr{};
    std::vector<char> buffer;
    bool found = false;
    // A lookup error or a missing group returns before any user is read, leaving out empty.
    if (const std::uint32_t rc = FindGroup(Narrow(groupName), gr, buffer, found)) return rc;
    if (!found) return kAccountGroupNotFound;
    const gid_t gid = gr.gr_gid;
    std::vector<std::string> listed;
    for (char** member = gr.gr_mem; member && *member; ++member) listed.emplace_back(*member);
    // One pass over the users finds the listed members' numbers and the users whose primary
    // group this is (a lookup per listed name would read the whole source once per member).
    const std::set<std::string> wanted(listed.begin(), listed.end());
    std::map<std::string, std::uint32_t> uidOf;
    std::vector<std::pair<std::string, std::uint32_t>> primary;
    const std::uint32_t rc = EachUser([&](const passwd& pw) {
        if (wanted.count(pw.pw_name)) uidOf.emplace(pw.pw_name, pw.pw_uid);
        if (pw.pw_gid == gid) primary.emplace_back(pw.pw_name, pw.pw_uid);
        return true;
    });
    // An error from the user walk also returns with out still empty.
    if (rc != 0) return rc;
    std::set<std::string> seen;
    for (const std::string& name : listed) {
        const auto it = uidOf.find(name);
        // seen also drops a name that the group lists twice.
        if (it == uidOf.end() || !seen.insert(name).second) continue;  // a member that is no user
        out.emplace_back(Widen(name.c_str()), it->second);
    }
    for (const auto& [name, uid] : primary)
        if (seen.insert(name).second) out.emplace_back(Widen(name.c_str()), uid);
    return 0;
}

std::uint32_t GroupsOf(std::u16string_view userName, std::vector<std::u16string>& out) {
    out.clear();
    passwd pw{};
    std::vector<char> buffer;
    bool found = false;
    const std::string name = Narrow(userName);
    if (const std::uint32_t rc = FindUser(name, pw, buffer, found)) return rc;
    if (!found) return kAccountUserNotFound;
    const gid_t primary = pw.pw_gid;
    // The list starts with 64 slots. getgrouplist returns -1 when they are too few, and the loop
    // then grows to the reported count or to double the size, whichever is larger, up to 65536.
    std::vector<gid_t> gids(64);
    for (;;) {
        int n = static_cast<int>(gids.size());
        if (::getgrouplist(name.c_str(), primary, gids.data(), &n) >= 0) {
            gids.resize(static_cast<std::size_t>(n));
            break;
        }
        if (gids.size() >= 65536) return kOutOfMemory;
        gids.resize(std::max<std::size_t>(static_cast<std::size_t>(n), gids.size() * 2));
    }
    std::vector<char> groupBuffer;
    // One buffer serves every lookup and only grows. Ids with no group entry are skipped. A lookup
    // error returns at once, and out keeps the names already added.
    for (const gid_t gid : gids) {
        group gr{};
        bool known = false;
        const int rc = WithBuffer(groupBuffer, known, [&](char* b, std::size_t size, void** r) {
            return ::getgrgid_r(gid, &gr, b, size, reinterpret_cast<group**>(r));
        });
        if (rc != 0) return FromErrno(rc);
        if (known) out.push_back(Widen(gr.gr_name));
    }
    return 0;
}

}  // namespace

// The machine name is checked on each call, not here, so a foreign name still constructs.
AccountDatabase::AccountDatabase(std::u16string machine) : m_machine(std::move(machine)) {}

std::uint32_t AccountDatabase::ListUsers(std::uint32_t index, std::uint32_t count,
                                         std::vector<AccountUser>& out) const {
    if (!ThisMachine(m_machine)) return kAccountBadMachine;
    return Page<AccountUser>([](auto visit) { return EachUser(visit); }, ToUser, index, count,
                             out);
}

std::uint32_t AccountDatabase::ListGroups(std::uint32_t index, std::uint32_t count,
                                          std::vector<AccountGroup>& out) const {
    if (!ThisMachine(m_machine)) return kAccountBadMachine;
    return Page<AccountGroup>([](auto visit) { return EachGroup(visit); }, ToGroup, index, count,
                              out);
}

std::uint32_t AccountDatabase::ListLocalGroups(std::vector<AccountGroup>& out) const {
    if (!ThisMachine(m_machine)) return kAccountBadMachine;
    out.clear();
    // All groups come back in one list, with no paging; local groups here are the ordinary groups.
    return EachGroup([&](const group& gr) {
        out.push_back(ToGroup(gr));
        return true;
    });
}

std::uint32_t AccountDatabase::GetUser(std::u16string_view name, AccountUser& out) const {
    if (!ThisMachine(m_machine)) return kAccountBadMachine;
    passwd pw{};
    std::vector<char> buffer;
    bool found = false;
    if (const std::uint32_t rc = FindUser(Narrow(name), pw, buffer, found)) return rc;
    if (!found) return kAccountUserNotFound;
    // ToUser copies the strings while buffer still holds them.
    out = ToUser(pw);
    return 0;
}

std::uint32_t AccountDatabase::GetGroup(std::u16string_view name, AccountGroup& out) const {
    if (!ThisMachine(m_machine)) return kAccountBadMachine;
    group gr{};
    std::vector<char> buffer;
    bool found = false;
    if (const std::uint32_t rc = FindGroup(Narrow(name), gr, buffer, found)) return rc;
    if (!found) return kAccountGroupNotFound;
    out = ToGroup(gr);
    return 0;
}

std::uint32_t AccountDatabase::GetLocalGroup(std::u16string_view name, AccountGroup& out) const {
    // Local groups are the ordinary groups, so this is GetGroup.
    return GetGroup(name, out);
}

std::uint32_t AccountDatabase::AccountRid(std::u16string_view name, std::uint32_t& rid) const {
    // Only groups are searched, so a name that is not a group gives kAccountNoneMapped. Other
    // errors, a foreign machine among them, pass through.
    AccountGroup group;
    if (const std::uint32_t rc = GetGroup(name, group))
        return rc == kAccountGroupNotFound ? kAccountNoneMapped : rc;
    rid = group.rid;
    return 0;
}

std::uint32_t AccountDatabase::AccountName(std::uint32_t rid, AccountKind kind,
                                           std::u16string& name) const {
    if (!ThisMachine(m_machine)) return kAccountBadMachine;
    std::vector<char> buffer;
    bool found = false;
    int rc = 0;
    // User looks up a uid and any other kind looks up a gid. A number with no entry gives
    // kAccountNoneMapped and leaves name untouched.
    if (kind == AccountKind::User) {
        passwd pw{};
        rc = WithBuffer(buffer, found, [&](char* b, std::size_t n, void** r) {
            return ::getpwuid_r(static_cast<uid_t>(rid), &pw, b, n, reinterpret_cast<passwd**>(r));
        });
        if (rc == 0 && found) name = Widen(pw.pw_name);
    } else {
        group gr{};
        rc = WithBuffer(buffer, found, [&](char* b, std::size_t n, void** r) {
            return ::getgrgid_r(static_cast<gid_t>(rid), &gr, b, n, reinterpret_cast<group**>(r));
        });
        if (rc == 0 && found) name = Widen(gr.gr_name);
    }
    if (rc != 0) return FromErrno(rc);
    return found ? 0 : kAccountNoneMapped;
}

std::uint32_t AccountDatabase::GroupMembers(std::u16string_view group,
                                            std::vector<std::u16string>& out) const {
    if (!ThisMachine(m_machine)) return kAccountBadMachine;
    std::vector<std::pair<std::u16string, std::uint32_t>> members;
    const std::uint32_t rc = Members(group, members);
    // Members leaves its list empty on error, so out is empty then too; the uids are dropped.
    out.clear();
    for (auto& [name, uid] : members) out.push_back(std::move(name));
    return rc;
}

std::uint32_t AccountDatabase::LocalGroupMembers(std::u16string_view group,
                                                 std::vector<AccountMember>& out) const {
    if (!ThisMachine(m_machine)) return kAccountBadMachine;
    std::vector<std::pair<std::u16string, std::uint32_t>> members;
    const std::uint32_t rc = Members(group, members);
    out.clear();
    // Each member is named as host, backslash, user, with the host's ASCII letters upper-cased.
    // Example: on host "build01", member "svc" becomes "BUILD01\svc". An unreadable host name
    // leaves only the leading backslash.
    std::u16string domain = Utf8ToUtf16(HostName());
    std::transform(domain.begin(), domain.end(), domain.begin(),
                   [](char16_t c) { return c < 0x80 ? static_cast<char16_t>(std::toupper(c)) : c; });
    for (auto& [name, uid] : members) out.push_back({domain + u"\\" + name, uid});
    return rc;
}

std::uint32_t AccountDatabase::UserGroups(std::u16string_view user,
                                          std::vector<std::u16string>& out) const {
    if (!ThisMachine(m_machine)) return kAccountBadMachine;
    // Returns primary and supplementary groups alike, by name.
    return GroupsOf(user, out);
}

std::uint32_t AccountDatabase::UserLocalGroups(std::u16string_view user,
                                               std::vector<std::u16string>& out) const {
    // Local groups are the ordinary groups here.
    return UserGroups(user, out);
}

}  // namespace qvx::platform
