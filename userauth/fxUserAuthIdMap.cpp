// The id map of fxUserAuth: loading it from the id map database, giving directory ids their
// numbers, and saving what changed.
#include <algorithm>
#include <chrono>
#include <thread>

#include "database/qvDatabase.h"
#include "platform/Module.h"
#include "userauth/fxAuthTables.h"
#include "userauth/fxUserAuth.h"

namespace qvx {
namespace {

// How often a save reads the stored pairs back and tries again after another writer took one
// of its numbers.
constexpr int kIdMapSaveAttempts = 8;

void Wipe(qvString& text) {
    std::fill(text.begin(), text.end(), u'\0');
    text.clear();
}

}  // namespace

qvRef<qvDatabase> fxUserAuth::OpenIdMapDatabase(bool logDefault) {
    qvString dsn = GetDatabaseDSN();
    const qvString user = GetDBUID();
    const qvString name = GetDBNAME();
    if (dsn.empty()) {
        dsn = kDefaultIdMapDSN;
        if (logDefault) {
            qvString file = m_strInstallFolder;
            if (!file.empty() && file.back() != platform::PathSeparator())
                file += platform::PathSeparator();
            file += kDefaultIdMapFile;
            QVLog2(u"fxUserAuth::_idmap_loadmaps(), no default user database specified, using %s "
                   u"by default",
                   file);
        }
    }
    qvString password = GetDBPWD();  // decoded only for the open
    auto db = qvRef<qvDatabase>::Adopt(new qvDatabase);
    db->QVCopyLogSink(*this);
    const std::uint32_t opened = db->DBOpen(dsn, user, password, name);
    Wipe(password);
    if (opened != 0) {
        QVCopyError(*db);
        return {};
    }
    return db;
}

std::uint32_t fxUserAuth::_idmap_loadmaps() {
    qvAutoLock lock(m_csErrorHandler);
    if (m_dwServerId == 0) return 0;
    if (!m_userIds.Empty() && !m_groupIds.Empty()) return 0;
    auto db = OpenIdMapDatabase(true);
    if (!db) {
        QVLog1(u"Failed to open ID Map database: %s", QVGetErrorText());
        return QVGetLastError();
    }
    std::uint32_t result = 0;
    for (const fxIdMapKind kind : {fxIdMapKind::Groups, fxIdMapKind::Users}) {
        fxTblUGIDMap table(db.get(), kind);
        std::vector<fxTblUGIDMapRow> rows;
        if (table.VerifyTable() == 0) table.EnsureIndexes();
        if (!table.IsVerified() || table.LoadServer(m_dwServerId, rows) != 0) {
            result = QVCopyError(table);
            QVLog1(u"Failed to load ID Map table %s: %s", table.GetTableName(), QVGetErrorText());
            continue;
        }
        fxAuthIdMap& map = kind == fxIdMapKind::Users ? m_userIds : m_groupIds;
        for (const auto& row : rows) map.Load(row.ugid, row.nativeId);
    }
    return result;
}

std::uint32_t fxUserAuth::_idmap_savemaps() {
    qvAutoLock lock(m_csErrorHandler);
    if (m_dwServerId == 0 || (!m_userIds.IsChanged() && !m_groupIds.IsChanged())) return 0;
    auto db = OpenIdMapDatabase(false);
    if (!db) {
        QVLog1(u"Failed to open ID Map database: %s", QVGetErrorText());
        return QVGetLastError();
    }
    std::uint32_t result = 0;
    for (const fxIdMapKind kind : {fxIdMapKind::Groups, fxIdMapKind::Users}) {
        const bool users = kind == fxIdMapKind::Users;
        fxAuthIdMap& map = users ? m_userIds : m_groupIds;
        if (!map.IsChanged()) continue;
        fxTblUGIDMap table(db.get(), kind);
        bool saved = false;
        if (table.VerifyTable() == 0) {
            table.EnsureIndexes();
            // Only new pairs are added. When another object or process stored one of their
            // numbers or directory ids first, the stored pairs are read back, win, and the
            // pairs made here that lost their number get fresh ones before the next try.
            for (int attempt = 0; attempt < kIdMapSaveAttempts; ++attempt) {
                if (table.SaveServer(m_dwServerId, map.Pending()) == 0) {
                    saved = true;
                    break;
                }
                // A writer that is still busy gets a moment before the stored pairs are read.
                std::this_thread::sleep_for(std::chrono::milliseconds(5 * (attempt + 1)));
                std::vector<fxTblUGIDMapRow> rows;
                if (table.LoadServer(m_dwServerId, rows) != 0) break;
                std::vector<std::pair<std::uint32_t, qvString>> stored;
                stored.reserve(rows.size());
                for (auto& row : rows) stored.emplace_back(row.ugid, std::move(row.nativeId));
                const std::vector<qvString> changed = map.Merge(stored);
                if (users)
                    RenumberUsers(changed);
                else
                    RenumberGroups(changed);
                if (!map.IsChanged()) {
                    saved = true;  // everything made here was stored by others meanwhile
                    break;
                }
            }
        }
        if (!saved) {
            // The pairs stay pending: the next operation tries again.
            result = QVCopyError(table);
            QVLog1(u"Commit Failed in %s\n", table.GetTableName());
            continue;
        }
        map.MarkStored();
        if (users)
            m_idmapUserRecs.clear();
        else
            m_idmapGroupRecs.clear();
    }
    return result;
}

namespace {

// Gives each record whose directory id is in `nativeIds` the number the map has for it now; a
// record in the cache under its old number is entered again under the new one.
template <class Rec, class Cache, class Number>
void Renumber(std::vector<qvRef<Rec>>& records, const fxAuthIdMap& map, Cache& cache,
              const std::vector<qvString>& nativeIds, Number number) {
    if (nativeIds.empty()) return;
    for (auto& record : records) {
        if (std::find(nativeIds.begin(), nativeIds.end(), record->m_strNativeId) ==
            nativeIds.end())
            continue;
        const auto now = map.NumberOf(record->m_strNativeId);
        if (!now || *now == number(*record)) continue;
        const bool cached = cache.FindById(number(*record)).get() == record.get();
        if (cached) cache.Remove(record.get());
        number(*record) = *now;
        if (cached) cache.Add(record.get());
    }
}

}  // namespace

void fxUserAuth::RenumberUsers(const std::vector<qvString>& nativeIds) {
    Renumber(m_idmapUserRecs, m_userIds, m_users, nativeIds,
             [](fxAuthUserRec& r) -> std::uint32_t& { return r.m_dwUserId; });
}

void fxUserAuth::RenumberGroups(const std::vector<qvString>& nativeIds) {
    Renumber(m_idmapGroupRecs, m_groupIds, m_groups, nativeIds,
             [](fxAuthGroupRec& r) -> std::uint32_t& { return r.m_dwGroupId; });
}

void fxUserAuth::_idmap_userid_fixup(fxAuthUserRec& user) {
    qvAutoLock lock(m_csErrorHandler);
    std::optional<std::uint32_t> mismatch;
    const std::uint32_t number = m_userIds.Fixup(user.m_strNativeId, user.m_dwUserId, mismatch);
    if (mismatch)
        QVLog2(u"_idmap_userid_fixup(), UserId Mismatch. We have NativeId=[%s] mapping to %u and "
               u"our pUser object wants it to be %u",
               user.m_strNativeId, *mismatch, user.m_dwUserId);
    user.m_dwUserId = number;
    if (m_userIds.IsPending(user.m_strNativeId))
        m_idmapUserRecs.push_back(qvRef<fxAuthUserRec>::Share(&user));
}

void fxUserAuth::_idmap_groupid_fixup(fxAuthGroupRec& group) {
    qvAutoLock lock(m_csErrorHandler);
    std::optional<std::uint32_t> mismatch;
    const std::uint32_t number = m_groupIds.Fixup(group.m_strNativeId, group.m_dwGroupId, mismatch);
    if (mismatch)
        QVLog2(u"_idmap_groupid_fixup(), GroupId Mismatch. We have NativeId=[%s] mapping to %u "
               u"and our pGroup object wants it to be %u",
               group.m_strNativeId, *mismatch, group.m_dwGroupId);
    group.m_dwGroupId = number;
    if (m_groupIds.IsPending(group.m_strNativeId))
        m_idmapGroupRecs.push_back(qvRef<fxAuthGroupRec>::Share(&group));
}

}  // namespace qvx
