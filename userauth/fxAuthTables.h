#pragma once
// The tables of the ODBC directory ("qv_uausers", "qv_uagroups", "qv_uamembers") and of the id
// map ("qv_ugidmap_uid", "qv_ugidmap_gid"). Each table object reads its rows straight into the
// records of the directory layer; every value travels as a bound parameter.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "database/qvDBTable.h"
#include "userauth/fxAuthRecords.h"

namespace qvx {

// "qv_uausers": userid, uname, upass, ufullname, uhomedir, uenabled.
class fxAuthUserTable : public qvDBTable {
public:
    static constexpr char16_t kTableName[] = u"qv_uausers";
    explicit fxAuthUserTable(qvDatabase* database);

    // Find the row and copy it into `user` (which is then marked found). A missing row is
    // error 2011 with the record unchanged.
    std::uint32_t FindById(std::uint32_t userId, fxAuthUserRec& user);
    std::uint32_t FindByName(qvStringView name, fxAuthUserRec& user);
    // Opens every row; ReadNext then copies the current row and moves on (false at the end).
    std::uint32_t OpenAll();
    bool ReadNext(fxAuthUserRec& user);

private:
    std::uint32_t FindOne(const qvDBCondition& where, fxAuthUserRec& user);
    void CopyRow(fxAuthUserRec& user) const;
};

// "qv_uagroups": groupid, gname, gdesc.
class fxAuthGroupTable : public qvDBTable {
public:
    static constexpr char16_t kTableName[] = u"qv_uagroups";
    explicit fxAuthGroupTable(qvDatabase* database);

    std::uint32_t FindById(std::uint32_t groupId, fxAuthGroupRec& group);
    std::uint32_t FindByName(qvStringView name, fxAuthGroupRec& group);
    std::uint32_t OpenAll();
    bool ReadNext(fxAuthGroupRec& group);

private:
    std::uint32_t FindOne(const qvDBCondition& where, fxAuthGroupRec& group);
    void CopyRow(fxAuthGroupRec& group) const;
};

// One row of "qv_uamembers".
struct fxAuthMembersRow {
    std::uint32_t groupId = 0;
    std::uint32_t userId = 0;
};

// "qv_uamembers": groupid, userid.
class fxAuthMembers : public qvDBTable {
public:
    static constexpr char16_t kTableName[] = u"qv_uamembers";
    explicit fxAuthMembers(qvDatabase* database);

    // The rows of one user (its groups) or of one group (its members).
    std::uint32_t ListByUser(std::uint32_t userId, std::vector<fxAuthMembersRow>& rows);
    std::uint32_t ListByGroup(std::uint32_t groupId, std::vector<fxAuthMembersRow>& rows);

private:
    std::uint32_t List(qvStringView column, std::uint32_t id, std::vector<fxAuthMembersRow>& rows);
};

// One row of an id map table: one directory id of one server and its number.
struct fxTblUGIDMapRow {
    std::uint32_t serverId = 0;
    std::uint32_t ugid = 0;
    qvString nativeId;
};

enum class fxIdMapKind : std::uint8_t { Users, Groups };

// "qv_ugidmap_uid" (users) or "qv_ugidmap_gid" (groups): serverid, ugid, nativeid.
class fxTblUGIDMap : public qvDBTable {
public:
    static constexpr char16_t kUserTable[] = u"qv_ugidmap_uid";
    static constexpr char16_t kGroupTable[] = u"qv_ugidmap_gid";
    // The database must be open: the index names depend on its kind (see the .cpp).
    fxTblUGIDMap(qvDatabase* database, fxIdMapKind kind);

    // Every row of the server.
    std::uint32_t LoadServer(std::uint32_t serverId, std::vector<fxTblUGIDMapRow>& rows);
    // Adds the pairs (number, directory id) the server does not have yet, in one transaction;
    // pairs stored already are left alone and no row is ever deleted. A pair whose number or
    // directory id is stored with another partner (another object or process got there first),
    // or an insert the unique indexes refuse, fails the whole save with 2008 and nothing stored
    // changes: the caller reloads (fxAuthIdMap::Merge) and tries again.
    std::uint32_t SaveServer(std::uint32_t serverId,
                             const std::vector<std::pair<std::uint32_t, qvString>>& rows);
    // Adds indexes an older table lacks (the unique number index), where the database can do it
    // without failing on those it has.
    void EnsureIndexes();

private:
    // The row of the server that matches `where`, if any.
    std::uint32_t StoredPartner(std::uint32_t serverId, const qvDBCondition& where,
                                std::optional<fxTblUGIDMapRow>& row);

    qvDatabase* m_pDB;  // the base class holds the reference
};

}  // namespace qvx
