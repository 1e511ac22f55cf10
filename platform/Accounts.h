#pragma once
// The account database of a computer: its users, its groups (domain groups and machine-local
// groups) and who belongs to which. Windows: the network management calls (NETAPI32) and the SID
// functions. Linux: the system's name service (NSS) through the reentrant getpw*/getgr* forms and
// getgrouplist; a uid stands for a user's RID and a gid for a group's, a user's primary group is
// its passwd gid, and the groups NSS lists serve as both the domain groups and the machine-local
// groups.
//
// Results are Windows error numbers on both targets: 0 success, 234 more entries follow
// (ERROR_MORE_DATA), 2221 no such user (NERR_UserNotFound), 2220 no such group
// (NERR_GroupNotFound), 1332 no account holds that number (ERROR_NONE_MAPPED), 13 an answer without its buffer, 53 the machine
// cannot be reached (ERROR_BAD_NETPATH; on Linux any machine but this one), 8 out of memory, or
// the system's own error.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qvx::platform {

inline constexpr std::uint32_t kAccountMoreData = 234;
inline constexpr std::uint32_t kAccountUserNotFound = 2221;
inline constexpr std::uint32_t kAccountGroupNotFound = 2220;
inline constexpr std::uint32_t kAccountNoneMapped = 1332;
inline constexpr std::uint32_t kAccountBadMachine = 53;
// The system answered without its result buffer (ERROR_INVALID_DATA).
inline constexpr std::uint32_t kAccountEmptyBuffer = 13;

// Account flag of a disabled account (UF_ACCOUNTDISABLE).
inline constexpr std::uint32_t kAccountDisabled = 0x2;

struct AccountUser {
    std::uint32_t rid = 0;
    std::u16string name;
    std::u16string fullName;
    std::u16string homeDir;
    std::uint32_t flags = 0;         // Linux: 0 (passwd has no disabled mark)
    std::uint32_t primaryGroup = 0;  // the primary group's RID
    std::uint32_t nextIndex = 0;     // enumeration: where the next call continues after this one
};

struct AccountGroup {
    std::uint32_t rid = 0;
    std::u16string name;
    std::u16string comment;
    std::uint32_t attributes = 0;
    std::uint32_t nextIndex = 0;
};

// A member of a machine-local group: "DOMAIN\name" and the RID of its SID.
struct AccountMember {
    std::u16string domainAndName;
    std::uint32_t rid = 0;
};

enum class AccountKind : std::uint8_t { User, Group };

class AccountDatabase {
public:
    // `machine`: empty for this computer, else "\\name".
    explicit AccountDatabase(std::u16string machine);

    // Up to `count` users (groups: domain groups) from the enumeration index `index` on; 234
    // when more follow (continue from the last entry's nextIndex).
    std::uint32_t ListUsers(std::uint32_t index, std::uint32_t count,
                            std::vector<AccountUser>& out) const;
    std::uint32_t ListGroups(std::uint32_t index, std::uint32_t count,
                             std::vector<AccountGroup>& out) const;
    // Every machine-local group (name and comment; the RID comes from GroupRid).
    std::uint32_t ListLocalGroups(std::vector<AccountGroup>& out) const;

    std::uint32_t GetUser(std::u16string_view name, AccountUser& out) const;
    std::uint32_t GetGroup(std::u16string_view name, AccountGroup& out) const;
    std::uint32_t GetLocalGroup(std::u16string_view name, AccountGroup& out) const;
    // The RID of the account named (a group's for the local group path).
    std::uint32_t AccountRid(std::u16string_view name, std::uint32_t& rid) const;
    // The name of the account of the machine's domain whose RID is `rid`; 1332 when none.
    std::uint32_t AccountName(std::uint32_t rid, AccountKind kind, std::u16string& name) const;

    // Members of a domain group by name (its listed members and the users whose primary group
    // it is); of a machine-local group with their RIDs.
    std::uint32_t GroupMembers(std::u16string_view group, std::vector<std::u16string>& out) const;
    std::uint32_t LocalGroupMembers(std::u16string_view group,
                                    std::vector<AccountMember>& out) const;
    // Names of the domain groups / machine-local groups (indirect ones included) of a user.
    std::uint32_t UserGroups(std::u16string_view user, std::vector<std::u16string>& out) const;
    std::uint32_t UserLocalGroups(std::u16string_view user,
                                  std::vector<std::u16string>& out) const;

private:
    std::u16string m_machine;
};

}  // namespace qvx::platform
