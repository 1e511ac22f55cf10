// The account database through the network management calls (NETAPI32) and the SID functions.
// Every buffer the system hands out is owned by NetOut and given back with NetApiBufferFree;
// enumerations ask for the largest buffer the system will give and repeat while it says more
// data follows.
#include "platform/Accounts.h"

#include <windows.h>
#include <lm.h>
#include <sddl.h>

#include <vector>

#include "platform/win32/Wide.h"

namespace qvx::platform {
namespace {

using win32::Utf16;
using win32::Wide;

// Skips null, so an unfilled NetOut frees nothing.
struct NetBufferFree {
    void operator()(void* buffer) const {
        if (buffer) ::NetApiBufferFree(buffer);
    }
};
// Owns the buffer a call fills through a LPBYTE* (given back with NetApiBufferFree).
class NetOut {
public:
    ~NetOut() { NetBufferFree{}(m_raw); }
    // Overloading & lets a call write its buffer pointer straight into m_raw. A NetOut declared
    // inside a loop frees each page at the end of its pass.
    LPBYTE* operator&() { return &m_raw; }
    template <class T>
    T* As() const {
        return reinterpret_cast<T*>(m_raw);
    }

private:
    LPBYTE m_raw = nullptr;
};

// A null system text becomes empty text.
std::u16string Text(LPCWSTR text) { return text ? std::u16string(Utf16(text)) : std::u16string(); }

class Name {
public:
    explicit Name(std::u16string_view text) : m_text(text) {}
    LPCWSTR Get() const { return Wide(m_text); }
    // Empty text becomes null, which the network calls take as the local machine; Get always
    // passes the text, even when it is empty.
    LPCWSTR OrNull() const { return m_text.empty() ? nullptr : Wide(m_text); }

private:
    std::u16string m_text;
};

// Returns the SID's last subauthority; for S-1-5-21-1-2-3-1001 that is 1001. A null or invalid
// SID, or one with no subauthorities, gives 0.
std::uint32_t LastRid(PSID sid) {
    if (!sid || !::IsValidSid(sid)) return 0;
    const UCHAR count = *::GetSidSubAuthorityCount(sid);
    return count ? *::GetSidSubAuthority(sid, count - 1u) : 0;
}

}  // namespace

// An empty machine name makes every call below address the local machine.
AccountDatabase::AccountDatabase(std::u16string machine) : m_machine(std::move(machine)) {}

std::uint32_t AccountDatabase::ListUsers(std::uint32_t index, std::uint32_t count,
                                         std::vector<AccountUser>& out) const {
    // Fetches one page of display level 1, from entry index on and at most count entries.
    // ERROR_MORE_DATA is returned along with the entries, so the caller can continue from the last
    // entry's nextIndex. Any other error leaves out empty.
    out.clear();
    NetOut buffer;
    DWORD returned = 0;
    const Name server(m_machine);
    const NET_API_STATUS rc = ::NetQueryDisplayInformation(
        server.OrNull(), 1, index, count, MAX_PREFERRED_LENGTH, &returned,
        reinterpret_cast<PVOID*>(&buffer));
    if (rc != NERR_Success && rc != ERROR_MORE_DATA) return rc;
    const auto* entries = buffer.As<NET_DISPLAY_USER>();
    // The entries check covers a null buffer that comes with a nonzero count.
    for (DWORD i = 0; entries && i < returned; ++i) {
        AccountUser user;
        user.rid = entries[i].usri1_user_id;
        user.name = Text(entries[i].usri1_name);
        user.fullName = Text(entries[i].usri1_full_name);
        user.flags = entries[i].usri1_flags;
        user.nextIndex = entries[i].usri1_next_index;
        out.push_back(std::move(user));
    }
    return rc;
}

std::uint32_t AccountDatabase::ListGroups(std::uint32_t index, std::uint32_t count,
                                          std::vector<AccountGroup>& out) const {
    // Pages the same way as ListUsers, at display level 3 for global groups.
    out.clear();
    NetOut buffer;
    DWORD returned = 0;
    const Name server(m_machine);
    const NET_API_STATUS rc = ::NetQueryDisplayInformation(
        server.OrNull(), 3, index, count, MAX_PREFERRED_LENGTH, &returned,
        reinterpret_cast<PVOID*>(&buffer));
    if (rc != NERR_Success && rc != ERROR_MORE_DATA) return rc;
    const auto* entries = buffer.As<NET_DISPLAY_GROUP>();
    for (DWORD i = 0; entries && i < returned; ++i) {
        AccountGroup group;
        group.rid = entries[i].grpi3_group_id;
        group.name = Text(entries[i].grpi3_name);
        group.comment = Text(entries[i].grpi3_comment);
        group.attributes = entries[i].grpi3_attributes;
        group.nextIndex = entries[i].grpi3_next_index;
        out.push_back(std::move(group));
    }
    return rc;
}

std::uint32_t AccountDatabase::ListLocalGroups(std::vector<AccountGroup>& out) const {
    // Local groups here have no index, RID or attributes, so those fields are 0. The resume handle
    // carries the position from page to page, and each page is appended to out.
    out.clear();
    const Name server(m_machine);
    DWORD_PTR resume = 0;
    for (;;) {
        NetOut buffer;
        DWORD read = 0, total = 0;
        const NET_API_STATUS rc = ::NetLocalGroupEnum(server.OrNull(), 1, &buffer,
                                                      MAX_PREFERRED_LENGTH, &read, &total, &resume);
        if (rc != NERR_Success && rc != ERROR_MORE_DATA) return rc;
        const auto* entries = buffer.As<LOCALGROUP_INFO_1>();
        for (DWORD i = 0; entries && i < read; ++i)
            out.push_back({0, Text(entries[i].lgrpi1_name), Text(entries[i].lgrpi1_comment), 0, 0});
        // Stops once the system reports no more data, or on an empty page, so a resume handle that
        // never advances cannot loop forever. A finished loop returns 0.
        if (rc != ERROR_MORE_DATA || read == 0) return 0;
    }
}

std::uint32_t AccountDatabase::GetUser(std::u16string_view name, AccountUser& out) const {
    const Name server(m_machine), user(name);
    NetOut buffer;
    const NET_API_STATUS rc = ::NetUserGetInfo(server.OrNull(), user.Get(), 3, &buffer);
    // Only the six fields below are set. Other fields of out, and all of it on failure, keep what
    // they held.
    if (rc != NERR_Success) return rc;
    const auto* info = buffer.As<USER_INFO_3>();
    // A success that comes with no buffer is reported as ERROR_INVALID_DATA.
    if (!info) return ERROR_INVALID_DATA;
    out.rid = info->usri3_user_id;
    out.name = Text(info->usri3_name);
    out.fullName = Text(info->usri3_full_name);
    out.homeDir = Text(info->usri3_home_dir);
    out.flags = info->usri3_flags;
    out.primaryGroup = info->usri3_primary_group_id;
    return 0;
}

std::uint32_t AccountDatabase::GetGroup(std::u16string_view name, AccountGroup& out) const {
    const Name server(m_machine), group(name);
    NetOut buffer;
    const NET_API_STATUS rc = ::NetGroupGetInfo(server.OrNull(), group.Get(), 2, &buffer);
    if (rc != NERR_Success) return rc;
    const auto* info = buffer.As<GROUP_INFO_2>();
    if (!info) return ERROR_INVALID_DATA;
    // Only rid, name, comment and attributes are set, and nextIndex keeps its value.
    out.rid = info->grpi2_group_id;
    out.name = Text(info->grpi2_name);
    out.comment = Text(info->grpi2_comment);
    out.attributes = info->grpi2_attributes;
    return 0;
}

std::uint32_t AccountDatabase::GetLocalGroup(std::u16string_view name, AccountGroup& out) const {
    const Name server(m_machine), group(name);
    NetOut buffer;
    const NET_API_STATUS rc = ::NetLocalGroupGetInfo(server.OrNull(), group.Get(), 1, &buffer);
    if (rc != NERR_Success) return rc;
    const auto* info = buffer.As<LOCALGROUP_INFO_1>();
    if (!info) return ERROR_INVALID_DATA;
    // Level 1 carries no RID, so only name and comment change.
    out.name = Text(info->lgrpi1_name);
    out.comment = Text(info->lgrpi1_comment);
    return 0;
}

std::uint32_t AccountDatabase::AccountRid(std::u16string_view name, std::uint32_t& rid) const {
    const Name server(m_machine), account(name);
    // Uses the same two-step lookup as AccountSidOf, on this machine. rid is written only on
    // success, and it is 0 if the SID has no subauthorities.
    DWORD sidSize = 0, domainSize = 0;
    SID_NAME_USE use{};
    ::LookupAccountNameW(server.OrNull(), account.Get(), nullptr, &sidSize, nullptr, &domainSize,
                         &use);
    if (sidSize == 0) return ::GetLastError();
    std::vector<BYTE> sid(sidSize);
    std::vector<WCHAR> domain(domainSize + 1);
    if (!::LookupAccountNameW(server.OrNull(), account.Get(), sid.data(), &sidSize, domain.data(),
                              &domainSize, &use))
        return ::GetLastError();
    if (!::IsValidSid(sid.data())) return ERROR_INVALID_SID;
    rid = LastRid(sid.data());
    return 0;
}

std::uint32_t AccountDatabase::AccountName(std::uint32_t rid, AccountKind,
                                           std::u16string& name) const {
    const Name server(m_machine);
    NetOut modals;
    // The account kind is ignored. The SID is built from the account database's domain SID (user
    // modals level 2) with rid appended; a domain SID with four subauthorities plus rid 500 gives
    // one with five.
    NET_API_STATUS rc = ::NetUserModalsGet(server.OrNull(), 2, &modals);
    if (rc != NERR_Success) return rc;
    const auto* info = modals.As<USER_MODALS_INFO_2>();
    if (!info || !::IsValidSid(info->usrmod2_domain_id)) return ERROR_INVALID_SID;
    const PSID domainSid = info->usrmod2_domain_id;
    const UCHAR count = *::GetSidSubAuthorityCount(domainSid);
    // Refused when the domain SID is already full, since one more subauthority must fit.
    if (count >= SID_MAX_SUB_AUTHORITIES) return ERROR_INVALID_SID;
    std::vector<BYTE> sid(::GetSidLengthRequired(static_cast<UCHAR>(count + 1)));
    if (!::InitializeSid(sid.data(), ::GetSidIdentifierAuthority(domainSid),
                         static_cast<BYTE>(count + 1)))
        return ::GetLastError();
    for (UCHAR i = 0; i < count; ++i)
        *::GetSidSubAuthority(sid.data(), i) = *::GetSidSubAuthority(domainSid, i);
    *::GetSidSubAuthority(sid.data(), count) = rid;
    // Each buffer holds 256 characters plus a zero the passed sizes leave untouched. The domain
    // name found is dropped.
    WCHAR account[256 + 1] = {}, domain[256 + 1] = {};
    DWORD accountSize = 256, domainSize = 256;
    SID_NAME_USE use{};
    if (!::LookupAccountSidW(server.OrNull(), sid.data(), account, &accountSize, domain,
                             &domainSize, &use))
        return ::GetLastError();
    name = Text(account);
    return 0;
}

std::uint32_t AccountDatabase::GroupMembers(std::u16string_view group,
                                            std::vector<std::u16string>& out) const {
    // Gathers the member names of a global group page by page, with the same loop and stop rule as
    // ListLocalGroups.
    out.clear();
    const Name server(m_machine), name(group);
    DWORD_PTR resume = 0;
    for (;;) {
        NetOut buffer;
        DWORD read = 0, total = 0;
        const NET_API_STATUS rc = ::NetGroupGetUsers(server.OrNull(), name.Get(), 0, &buffer,
                                                     MAX_PREFERRED_LENGTH, &read, &total, &resume);
        if (rc != NERR_Success && rc != ERROR_MORE_DATA) return rc;
        const auto* entries = buffer.As<GROUP_USERS_INFO_0>();
        for (DWORD i = 0; entries && i < read; ++i) out.push_back(Text(entries[i].grui0_name));
        if (rc != ERROR_MORE_DATA || read == 0) return 0;
    }
}

std::uint32_t AccountDatabase::LocalGroupMembers(std::u16string_view group,
                                                 std::vector<AccountMember>& out) const {
    out.clear();
    const Name server(m_machine), name(group);
    DWORD_PTR resume = 0;
    for (;;) {
        NetOut buffer;
        DWORD read = 0, total = 0;
        const NET_API_STATUS rc = ::NetLocalGroupGetMembers(
            server.OrNull(), name.Get(), 2, &buffer, MAX_PREFERRED_LENGTH, &read, &total, &resume);
        if (rc != NERR_Success && rc != ERROR_MORE_DATA) return rc;
        const auto* entries = buffer.As<LOCALGROUP_MEMBERS_INFO_2>();
        for (DWORD i = 0; entries && i < read; ++i)
            out.push_back({Text(entries[i].lgrmi2_domainandname), LastRid(entries[i].lgrmi2_sid)});
        if (rc != ERROR_MORE_DATA || read == 0) return 0;
    }
}

std::uint32_t AccountDatabase::UserGroups(std::u16string_view user,
                                          std::vector<std::u16string>& out) const {
    out.clear();
    const Name server(m_machine), name(user);
    NetOut buffer;
    DWORD read = 0, total = 0;
    const NET_API_STATUS rc = ::NetUserGetGroups(server.OrNull(), name.Get(), 0, &buffer,
                                                 MAX_PREFERRED_LENGTH, &read, &total);
    // This is one call with no resume handle, so any result but success, ERROR_MORE_DATA included,
    // is returned with out left empty.
    if (rc != NERR_Success) return rc;
    const auto* entries = buffer.As<GROUP_USERS_INFO_0>();
    for (DWORD i = 0; entries && i < read; ++i) out.push_back(Text(entries[i].grui0_name));
    return 0;
}

std::uint32_t AccountDatabase::UserLocalGroups(std::u16string_view user,
                                               std::vector<std::u16string>& out) const {
    out.clear();
    const Name server(m_machine), name(user);
    NetOut buffer;
    DWORD read = 0, total = 0;
    // LG_INCLUDE_INDIRECT also lists local groups the user belongs to only through a global group.
    const NET_API_STATUS rc =
        ::NetUserGetLocalGroups(server.OrNull(), name.Get(), 0, LG_INCLUDE_INDIRECT, &buffer,
                                MAX_PREFERRED_LENGTH, &read, &total);
    if (rc != NERR_Success) return rc;
    const auto* entries = buffer.As<LOCALGROUP_USERS_INFO_0>();
    for (DWORD i = 0; entries && i < read; ++i) out.push_back(Text(entries[i].lgrui0_name));
    return 0;
}

}  // namespace qvx::platform
