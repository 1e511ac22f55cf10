#pragma once
// Test support: the LDIF of a test directory shaped like an Active Directory domain, for a real
// slapd (SlapdProcess.h). Under dc=corp,dc=example:
//   cn=Users     a container with the users user0001..userNNNN (SIDs of the domain
//                S-1-5-21-1111-2222-3333 with RIDs from 1100, GUIDs, primaryGroupID 513, every
//                tenth one disabled), the service account "svc" (password "svc-pass"), the
//                primary group "Domain Users" (RID 513) and the numbered groups
//   ou=Groups    more groups: "Staff" (nested: it lists "Inner" as a member), "Inner", the
//                built-in "Administrators" (a 16-byte SID, S-1-5-32-544), "Sales (EU)" and
//                "Empty"
// and the users whose names hold filter metacharacters ("star*", "starlight", "paren(x)",
// "back\slash"), plus "textid" whose employeeNumber is "1234Z".
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace qvx::testing {

inline constexpr char kTestSuffix[] = "dc=corp,dc=example";
inline constexpr char kTestUsersDN[] = "cn=Users,dc=corp,dc=example";
inline constexpr char kTestGroupsDN[] = "ou=Groups,dc=corp,dc=example";
inline constexpr char kTestDomainSid[] = "S-1-5-21-1111-2222-3333";
inline constexpr char kServiceDN[] = "cn=svc,cn=Users,dc=corp,dc=example";
inline constexpr char kServicePassword[] = "svc-pass";
inline constexpr std::uint32_t kFirstUserRid = 1100;
inline constexpr std::uint32_t kFirstGroupRid = 3000;

struct DirectoryShape {
    int users = 300;
    int groups = 40;            // numbered groups group001..groupNNN under cn=Users
    int membersPerGroup = 10;   // group j lists users j*7 .. j*7+membersPerGroup-1 (wrapping)
    int bigGroupMembers = 0;    // > 0: "Big" under ou=Groups lists the first N users
    bool specials = true;       // the named groups of ou=Groups and the metacharacter users
};

inline std::string Base64(const std::string& bytes) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    auto at = [&](std::size_t i) -> unsigned {
        return i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0u;
    };
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const unsigned v = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
        out.push_back(kAlphabet[v >> 18]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=');
        out.push_back(i + 2 < bytes.size() ? kAlphabet[v & 63] : '=');
    }
    return out;
}

// The binary SID S-1-5-<subs...>.
inline std::string SidBytes(std::vector<std::uint32_t> subs) {
    std::string bytes{1, static_cast<char>(subs.size()), 0, 0, 0, 0, 0, 5};
    for (std::uint32_t s : subs)
        for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<char>((s >> shift) & 0xFF));
    return bytes;
}
inline std::string DomainSid(std::uint32_t rid) { return SidBytes({21, 1111, 2222, 3333, rid}); }

// A GUID whose bytes are made from a number.
inline std::string GuidBytes(std::uint32_t n) {
    std::string bytes(16, '\0');
    for (int i = 0; i < 16; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<char>((n >> ((i % 4) * 8)) + static_cast<std::uint32_t>(i) * 17u);
    return bytes;
}

inline std::string UserName(int i) {
    char name[16];
    std::snprintf(name, sizeof name, "user%04d", i);
    return name;
}
inline std::string GroupName(int j) {
    char name[16];
    std::snprintf(name, sizeof name, "group%03d", j);
    return name;
}
inline std::string UserDN(const std::string& name) { return "cn=" + name + "," + kTestUsersDN; }

inline std::string UserLdif(const std::string& cn, const std::string& account, std::uint32_t rid,
                            bool disabled, const std::string& extra = {}) {
    std::string ldif = "dn: cn=" + cn + "," + kTestUsersDN + "\n";
    ldif += "objectClass: user\ncn: " + cn + "\nsn: " + cn + "\nsAMAccountName: " + account + "\n";
    ldif += "objectSid:: " + Base64(DomainSid(rid)) + "\nobjectGUID:: " + Base64(GuidBytes(rid)) + "\n";
    ldif += "primaryGroupID: 513\nuserAccountControl: " + std::string(disabled ? "514" : "512") + "\n";
    ldif += "displayName: Full " + account + "\nmail: " + account + "@corp.example\n";
    ldif += "homeDirectory: /home/" + account + "\nobjectCategory: person\n" + extra + "\n";
    return ldif;
}

inline std::string GroupLdif(const std::string& dn, const std::string& cn, const std::string& sid,
                             std::uint32_t guid, const std::vector<std::string>& members) {
    std::string ldif = "dn: " + dn + "\nobjectClass: group\ncn: " + cn + "\nsAMAccountName: " + cn + "\n";
    ldif += "objectSid:: " + Base64(sid) + "\nobjectGUID:: " + Base64(GuidBytes(guid)) + "\nobjectCategory: group\n";
    for (const auto& m : members) ldif += "member: " + m + "\n";
    return ldif + "\n";
}

// The whole directory, parents first, users before the groups that list them (so that the
// memberof overlay fills memberOf as the groups are added).
inline std::string DirectoryLdif(const DirectoryShape& shape = {}) {
    std::string ldif;
    ldif += "dn: dc=corp,dc=example\nobjectClass: domain\ndc: corp\n\n";
    ldif += "dn: cn=Users,dc=corp,dc=example\nobjectClass: container\ncn: Users\n\n";
    ldif += "dn: ou=Groups,dc=corp,dc=example\nobjectClass: organizationalUnit\nou: Groups\n\n";
    ldif += UserLdif("svc", "svc", 1000, false, std::string("userPassword: ") + kServicePassword + "\n");
    for (int i = 1; i <= shape.users; ++i)
        ldif += UserLdif(UserName(i), UserName(i), kFirstUserRid + static_cast<std::uint32_t>(i), i % 10 == 0);
    if (shape.specials) {
        ldif += UserLdif("star*", "star*", 1001, false);
        ldif += UserLdif("starlight", "starlight", 1002, false);
        ldif += UserLdif("paren(x)", "paren(x)", 1003, false);
        ldif += UserLdif("backslash", "back\\slash", 1004, false);
        ldif += UserLdif("textid", "textid", 1005, false, "employeeNumber: 1234Z\n");
    }
    ldif += GroupLdif(std::string("cn=Domain Users,") + kTestUsersDN, "Domain Users", DomainSid(513), 513, {});
    for (int j = 1; j <= shape.groups; ++j) {
        std::vector<std::string> members;
        for (int k = 0; k < shape.membersPerGroup && shape.users > 0; ++k)
            members.push_back(UserDN(UserName((j * 7 + k) % shape.users + 1)));
        ldif += GroupLdif("cn=" + GroupName(j) + "," + kTestUsersDN, GroupName(j),
                          DomainSid(kFirstGroupRid + static_cast<std::uint32_t>(j)),
                          kFirstGroupRid + static_cast<std::uint32_t>(j), members);
    }
    const std::string groups = kTestGroupsDN;
    if (shape.specials) {
        ldif += GroupLdif("cn=Inner," + groups, "Inner", DomainSid(2001), 2001,
                          {UserDN(UserName(1)), UserDN(UserName(2))});
        ldif += GroupLdif("cn=Staff," + groups, "Staff", DomainSid(2002), 2002,
                          {UserDN(UserName(3)), UserDN(UserName(10)), UserDN("star*"), "cn=Inner," + groups});
        ldif += GroupLdif("cn=Administrators," + groups, "Administrators", SidBytes({32, 544}), 544,
                          {UserDN(UserName(1))});
        ldif += GroupLdif("cn=Sales (EU)," + groups, "Sales (EU)", DomainSid(2003), 2003,
                          {UserDN("paren(x)"), UserDN(UserName(4))});
        ldif += GroupLdif("cn=Empty," + groups, "Empty", DomainSid(2004), 2004, {});
    }
    if (shape.bigGroupMembers > 0) {
        std::vector<std::string> members;
        for (int i = 1; i <= shape.bigGroupMembers && i <= shape.users; ++i) members.push_back(UserDN(UserName(i)));
        ldif += GroupLdif("cn=Big," + groups, "Big", DomainSid(2100), 2100, members);
    }
    return ldif;
}

}  // namespace qvx::testing
