// The ODBC directory provider (AuthType 5): users, groups and memberships kept in the tables
// "qv_uausers", "qv_uagroups" and "qv_uamembers" of a data source. Every value reaches the
// database as a bound parameter (the table layer builds no SQL from values).
#include <algorithm>

#include "foundation/qvDebugTrace.h"
#include "foundation/qvFormat.h"
#include "userauth/fxAccountProviders.h"
#include "userauth/fxAuthTables.h"
#include "userauth/fxProviderGuard.h"
#include "userauth/fxUserAuth.h"

namespace qvx {

// Splits at the first bar only: the user is the text before it and the password is everything
// after it, further bars included ("me|p|w" gives "me" and "p|w"). A login with no bar is all user
// name with an empty password.
std::pair<qvString, qvString> fxSplitOdbcLogin(qvStringView login) {
    const std::size_t bar = login.find(u'|');
    if (bar == qvStringView::npos) return {qvString(login), qvString()};
    return {qvString(login.substr(0, bar)), qvString(login.substr(bar + 1))};
}

namespace {

// Overwrites each character with zero before clearing, so the buffer the string keeps after
// clear() no longer holds the secret text.
void Wipe(qvString& text) {
    std::fill(text.begin(), text.end(), u'\0');
    text.clear();
}

// Keeps one database handle and three table objects over it, built by _odbc_connect and dropped
// together by CloseAll. Each public operation runs its worker inside fxGuardedOperation.
class fxOdbcProvider final : public fxUserAuthProvider {
public:
    std::uint32_t CacheUsers(fxUserAuth& auth) override {
        return fxGuardedOperation(auth, [&] { _odbc_cacheusers(auth); });
    }
    std::uint32_t CacheGroups(fxUserAuth& auth, qvStringView names) override {
        return fxGuardedOperation(auth, [&] { _odbc_cachegroups(auth, names); });
    }
    // The connect is done here, not in _odbc_getuserinfo, because _odbc_genmembers calls that
    // worker after it has already connected.
    std::uint32_t GetUserInfo(fxUserAuth& auth, fxAuthUserRec& user, fxAuthLookup by) override {
        return fxGuardedOperation(auth, [&] {
            if (_odbc_connect(auth) == 0) _odbc_getuserinfo(auth, user, by);
        });
    }
    // As with GetUserInfo, the connect stays outside the worker, which _odbc_cachegroups and
    // _odbc_genmembership call once already connected.
    std::uint32_t GetGroupInfo(fxUserAuth& auth, fxAuthGroupRec& group, fxAuthLookup by) override {
        return fxGuardedOperation(auth, [&] {
            if (_odbc_connect(auth) == 0) _odbc_getgroupinfo(auth, group, by);
        });
    }
    std::uint32_t GenMembers(fxUserAuth& auth, fxAuthGroupRec& group) override {
        return fxGuardedOperation(auth, [&] { _odbc_genmembers(auth, group); });
    }
    std::uint32_t GenMembership(fxUserAuth& auth, fxAuthUserRec& user) override {
        return fxGuardedOperation(auth, [&] { _odbc_genmembership(auth, user); });
    }
    void Disconnect(fxUserAuth& auth) override {
        qvGuarded([&] { _odbc_disconnect(auth); }, [] {});
    }

private:
    // A handle that is open but lacks any of the three tables counts as not connected, so
    // _odbc_connect rebuilds the tables.
    bool Connected() const { return m_db && m_db->IsOpen() && m_users && m_groups && m_members; }

    // Returns 0 once the handle is open and all three tables have passed VerifyTable. Otherwise it
    // returns auth's error code. Any failure after the open closes everything, so the next call
    // starts again from a fresh handle.
    std::uint32_t _odbc_connect(fxUserAuth& auth) {
        auth.QVLog5(u"_odbc_connect() starting...");
        const qvString dsn = auth.GetAuthODBCDSN();
        // A changed AuthODBCDSN setting drops the old connection first, so the source now named is
        // opened in its place.
        if (m_db && m_db->GetDSN() != dsn) CloseAll();
        if (Connected()) return 0;
        if (!m_db) {
            m_db = qvRef<qvDatabase>::Adopt(new qvDatabase);
            m_db->QVCopyLogSink(auth);
        }
        if (!m_db->IsOpen()) {
            // The stored login is "user|password". It is kept only until it has been split, and
            // each copy is wiped as soon as it is no longer needed.
            qvString login = auth.GetAuthODBCTimestamp();  // decoded only for the open
            if (auth.QVGetLastError() != 0) {
                Wipe(login);
                return auth.QVGetLastError();
            }
            auto [user, password] = fxSplitOdbcLogin(login);
            Wipe(login);
            const std::uint32_t opened = m_db->DBOpen(dsn, user, password, {});
            Wipe(password);
            // QVCopyError moves the handle's error into auth and returns its code, so the caller
            // sees the open failure as its own.
            if (opened != 0) return auth.QVCopyError(*m_db);
        }
        m_users = std::make_unique<fxAuthUserTable>(m_db.get());
        m_groups = std::make_unique<fxAuthGroupTable>(m_db.get());
        m_members = std::make_unique<fxAuthMembers>(m_db.get());
        // The log sink is copied before VerifyTable so that a verify failure is logged through
        // auth. The first failing table stops the loop.
        for (qvDBTable* table : {static_cast<qvDBTable*>(m_users.get()),
                                 static_cast<qvDBTable*>(m_groups.get()),
                                 static_cast<qvDBTable*>(m_members.get())}) {
            table->QVCopyLogSink(auth);
            if (table->VerifyTable() != 0) {
                const std::uint32_t failed = auth.QVCopyError(*table);
                CloseAll();
                return failed;
            }
        }
        return 0;
    }

    // The tables were given the raw database pointer, so they are released before the handle is
    // closed. Clearing m_db makes the next connect create a new handle.
    void CloseAll() {
        m_members.reset();
        m_groups.reset();
        m_users.reset();
        if (m_db) m_db->DBClose();
        m_db = {};
    }

    void _odbc_disconnect(fxUserAuth& auth) {
        auth.QVLog5(u"_odbc_disconnect() starting...");
        CloseAll();
    }

    // A table failure after the connect: the connection is dropped so that the next operation
    // opens it again (the data source may have gone away).
    std::uint32_t TableFailed(fxUserAuth& auth, qvDBTable& table) {
        const std::uint32_t failed = auth.QVCopyError(table);
        CloseAll();
        return failed;
    }

    // Reads rows until ReadNext returns false, which happens both at the end and on a read error.
    // The two cases are told apart only after QueryClose, by the table's last error. Each row gets
    // a fresh record because the cache is handed that record.
    void _odbc_cacheusers(fxUserAuth& auth) {
        if (_odbc_connect(auth) != 0) return;
        const bool hideDisabled = auth.GetAuthHideDisabled();
        if (m_users->OpenAll() != 0) {
            TableFailed(auth, *m_users);
            return;
        }
        for (;;) {
            auto user = auth.NewUserRec();
            if (!m_users->ReadNext(*user)) break;
            if (user->IsDisabled() && hideDisabled) {
                // The Enabled field is always logged as the literal 0.
                auth.QVLog5(u"-> Username: %s, UserId: %u, dwFlags=%u/%x, Enabled=%d, is "
                            u"disabled, ignoring user",
                            user->m_strUsername, user->m_dwUserId, user->m_dwAccountFlags,
                            user->m_dwAccountFlags, 0);
                continue;
            }
            auth.UserCache().Add(user.get());
        }
        m_users->QueryClose();
        if (m_users->QVGetLastError() != 0) TableFailed(auth, *m_users);
    }

    // With names, each piece between bars is looked up on its own. Empty pieces are skipped, so
    // "Admins||Empty|" looks up only Admins and Empty. A name that is not found is simply not
    // cached; any error stops the loop.
    void _odbc_cachegroups(fxUserAuth& auth, qvStringView names) {
        if (_odbc_connect(auth) != 0) return;
        if (!names.empty()) {
            // The groups named, each by its own bound lookup.
            std::size_t start = 0;
            // Uses "<=" so the piece after the last bar is also read. For "A|" the second pass
            // yields an empty piece, which is skipped, and start becomes 3.
            while (start <= names.size()) {
                std::size_t bar = names.find(u'|', start);
                if (bar == qvStringView::npos) bar = names.size();
                const qvStringView name = names.substr(start, bar - start);
                start = bar + 1;
                if (name.empty()) continue;
                auto group = auth.NewGroupRec();
                group->m_strGroupName = qvString(name);
                _odbc_getgroupinfo(auth, *group, fxAuthLookup::ByName);
                if (auth.QVGetLastError() != 0) return;
                if (group->m_bFound) auth.GroupCache().Add(group.get());
            }
            return;
        }
        if (m_groups->OpenAll() != 0) {
            TableFailed(auth, *m_groups);
            return;
        }
        for (;;) {
            auto group = auth.NewGroupRec();
            if (!m_groups->ReadNext(*group)) break;
            auth.GroupCache().Add(group.get());
        }
        m_groups->QueryClose();
        if (m_groups->QVGetLastError() != 0) TableFailed(auth, *m_groups);
    }

    // Requires a prior successful connect, because m_users must exist. `shown` is the text used in
    // logs: the decimal id for ById lookups, otherwise the name.
    void _odbc_getuserinfo(fxUserAuth& auth, fxAuthUserRec& user, fxAuthLookup by) {
        const qvString shown =
            by == fxAuthLookup::ById ? qvFormat(u"%u", user.m_dwUserId) : user.m_strUsername;
        // The tables hold no DNs, so a DN lookup finds nothing and leaves the record untouched.
        if (by == fxAuthLookup::ByDN) {
            auth.QVLog5(u"->    User %s not found.", user.m_strDN);  // the tables hold no DNs
            return;
        }
        const std::uint32_t rc = by == fxAuthLookup::ById
                                     ? m_users->FindById(user.m_dwUserId, user)
                                     : m_users->FindByName(user.m_strUsername, user);
        // Not finding the row is not an error here; auth's error is left as it was.
        if (rc == QVERR_DB_NOT_FOUND) {
            auth.QVLog5(u"->    User %s not found.", shown);
            return;
        }
        if (rc != 0) {
            TableFailed(auth, *m_users);
            return;
        }
        // _odbc_genmembers relies on this exact code to leave a hidden member out.
        if (user.IsDisabled() && auth.GetAuthHideDisabled()) {
            auth.QVSetError(FXUA_ERR_NOT_ENABLED, 0);
            auth.QVLog5(u"->    User %s not ENABLED, ignoring user account.", shown);
            return;
        }
        auth.QVLog5(u"->    User: %s, UserId: %u found.", user.m_strUsername, user.m_dwUserId);
    }

    // Mirrors _odbc_getuserinfo for groups but has no enabled check. It also needs a prior
    // connect, because m_groups must exist.
    void _odbc_getgroupinfo(fxUserAuth& auth, fxAuthGroupRec& group, fxAuthLookup by) {
        const qvString shown =
            by == fxAuthLookup::ById ? qvFormat(u"%u", group.m_dwGroupId) : group.m_strGroupName;
        if (by == fxAuthLookup::ByDN) {
            auth.QVLog5(u"->     Group %s not found!", group.m_strDN);
            return;
        }
        const std::uint32_t rc = by == fxAuthLookup::ById
                                     ? m_groups->FindById(group.m_dwGroupId, group)
                                     : m_groups->FindByName(group.m_strGroupName, group);
        if (rc == QVERR_DB_NOT_FOUND) {
            auth.QVLog5(u"->     Group %s not found!", shown);
            return;
        }
        if (rc != 0) {
            TableFailed(auth, *m_groups);
            return;
        }
        auth.QVLog5(u"->    Group %s found. GroupName: %s, GroupId: %u", shown,
                    group.m_strGroupName, group.m_dwGroupId);
    }

    // Builds the member list from the member rows of the group's id. Each user is taken from the
    // cache unless it has expired, and otherwise is fetched by id and cached. m_bMembersGenerated
    // is set only if the loop finishes without an error.
    void _odbc_genmembers(fxUserAuth& auth, fxAuthGroupRec& group) {
        if (_odbc_connect(auth) != 0) return;
        std::vector<fxAuthMembersRow> rows;
        if (m_members->ListByGroup(group.m_dwGroupId, rows) != 0) {
            TableFailed(auth, *m_members);
            return;
        }
        for (const auto& row : rows) {
            // An expired cached user is removed and then read again just below.
            qvRef<fxAuthUserRec> user = auth.UserCache().FindById(row.userId);
            if (user && auth.IsExpired(*user)) {
                auth.UserCache().Remove(user.get());
                user = {};
            }
            if (!user) {
                auto fresh = auth.NewUserRec();
                fresh->m_dwUserId = row.userId;
                _odbc_getuserinfo(auth, *fresh, fxAuthLookup::ById);
                if (auth.QVGetLastError() == FXUA_ERR_NOT_ENABLED) {
                    // Clears the error so the operation still returns 0 for the members it did
                    // list.
                    auth.QVSetError(0, 0);  // a hidden disabled member is left out
                    continue;
                }
                if (auth.QVGetLastError() != 0) return;
                // Member row (200, 99) in the test data has no user, so it is skipped here.
                if (!fresh->m_bFound) continue;  // a member row without its user
                auth.UserCache().Add(fresh.get());
                user = fresh;
            }
            // Covers cached users, which CacheUsers may have read while hiding was off.
            if (user->IsDisabled() && auth.GetAuthHideDisabled()) continue;
            // AddMember returns false for a name holding a bar; such a user is logged and left out
            // rather than failing the operation.
            if (!group.AddMember(user->m_dwUserId, user->m_strUsername))
                auth.QVLog2(u"_odbc_genmembers(%s) user %u has a name holding '|', left out",
                            group.m_strGroupName, user->m_dwUserId);
        }
        auth.QVLog5(u"->    Group %s has %d members", group.m_strGroupName,
                    static_cast<int>(group.GetMemberCount()));
        group.m_bMembersGenerated = true;
    }

    // Same pattern as _odbc_genmembers, but over the user's member rows and with groups. Any group
    // lookup error aborts without setting m_bMembershipGenerated.
    void _odbc_genmembership(fxUserAuth& auth, fxAuthUserRec& user) {
        auth.QVLog5(u"_odbc_genmembership(pUser->m_strUsername=%s)", user.m_strUsername);
        if (_odbc_connect(auth) != 0) return;
        std::vector<fxAuthMembersRow> rows;
        // A list failure is logged at level 1 before the connection is dropped, unlike the other
        // paths, which use TableFailed.
        if (m_members->ListByUser(user.m_dwUserId, rows) != 0) {
            auth.QVCopyError(*m_members);
            auth.QVLog1(u"_odbc_genmembership() TblGetMembership(%u) failed: %s", user.m_dwUserId,
                        auth.QVGetErrorText());
            CloseAll();
            return;
        }
        for (const auto& row : rows) {
            qvRef<fxAuthGroupRec> group = auth.GroupCache().FindById(row.groupId);
            if (group && auth.IsExpired(*group)) {
                auth.GroupCache().Remove(group.get());
                group = {};
            }
            if (!group) {
                auto fresh = auth.NewGroupRec();
                fresh->m_dwGroupId = row.groupId;
                _odbc_getgroupinfo(auth, *fresh, fxAuthLookup::ById);
                if (auth.QVGetLastError() != 0) {
                    auth.QVLog1(u"_odbc_genmembership(%u) failed to retrieve groupinfo: error: %s",
                                user.m_dwUserId, auth.QVGetErrorText());
                    return;
                }
                if (!fresh->m_bFound) continue;  // a member row without its group
                auth.GroupCache().Add(fresh.get());
                group = fresh;
            }
            if (!user.AddMembership(group->m_dwGroupId, group->m_strGroupName))
                auth.QVLog2(u"_odbc_genmembership(%s) group %u has a name holding '|', left out",
                            user.m_strUsername, group->m_dwGroupId);
        }
        // An empty MembershipIds means no group was added, whether there were no rows or all of
        // them were skipped.
        if (user.m_strMembershipIds.empty())
            auth.QVLog5(u"->    User is not a member of any groups.");
        else
            auth.QVLog5(u"->    User %s is a member of some groups", user.m_strUsername);
        user.m_bMembershipGenerated = true;
    }

    // A counted reference; the three tables below are built over its raw pointer and must not
    // outlive it.
    qvRef<qvDatabase> m_db;
    std::unique_ptr<fxAuthUserTable> m_users;
    std::unique_ptr<fxAuthGroupTable> m_groups;
    std::unique_ptr<fxAuthMembers> m_members;
};

}  // namespace

// Each call makes a new provider with no connection; the first operation opens it.
std::unique_ptr<fxUserAuthProvider> fxMakeOdbcProvider() {
    return std::make_unique<fxOdbcProvider>();
}

}  // namespace qvx
