// The id map of fxUserAuth: loading it from the id map database, giving directory ids their
// numbers, and saving what changed.
#include <algorithm>

#include "database/qvDatabase.h"
#include "platform/Module.h"
#include "userauth/fxAuthTables.h"
#include "userauth/fxUserAuth.h"

namespace qvx {
namespace {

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
        if (table.VerifyTable() != 0 || table.LoadServer(m_dwServerId, rows) != 0) {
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
        fxAuthIdMap& map = kind == fxIdMapKind::Users ? m_userIds : m_groupIds;
        if (!map.IsChanged()) continue;
        fxTblUGIDMap table(db.get(), kind);
        if (table.VerifyTable() != 0 || table.SaveServer(m_dwServerId, map.Rows()) != 0) {
            // The flag stays set: the next operation tries again.
            result = QVCopyError(table);
            QVLog1(u"Commit Failed in %s\n", table.GetTableName());
            continue;
        }
        map.SetChanged(false);
    }
    return result;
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
}

}  // namespace qvx
