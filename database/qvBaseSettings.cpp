/*
 * Keeps the product's settings as a parameter list that is loaded from and saved to one table,
 * with rows keyed by settings name and key. Keys are matched without regard to case through
 * KeyName, which returns their stored spelling, and every public call takes m_csErrorHandler. Load
 * reads and decrypts every row before changing any value. Save first seals all secrets, then
 * writes each key inside one database transaction, updating the row or inserting it when none
 * matched. SubstituteOEM replaces display placeholders with current key values in a single pass.
 */
#include "database/qvBaseSettings.h"

#include "database/qvSettingSecret.h"

#include <algorithm>

#include "foundation/qvDebugTrace.h"
#include "platform/Module.h"

namespace qvx {
namespace {

// The product keys and their defaults.
struct ProductKey {
    // A null default means the key takes the folder of this module, filled in by the constructor.
    const char16_t* name;
    const char16_t* defaultValue;
};
constexpr ProductKey kProductKeys[] = {
    {u"InstallDir", nullptr},  // the folder of this module
    {u"ResDll", u"qvResDll.dll"},
    {u"ProductOEMResDllLoc", u""},
    {u"CompanyNameLong", u"Quorvane Software"},
    {u"CompanyNameShort", u"Quorvane"},
    {u"CompanyURL", u""},
    {u"CompanyURLText", u""},
    {u"CompanySalesURL", u""},
    {u"CompanySalesURLText", u""},
    {u"ProductNameLong", u"Kavro FTP Server"},
    {u"ProductNameShort", u"Kavro"},
    {u"ProductCopyright", u"Copyright (C) Quorvane Software"},
};

// Placeholders and the keys whose values replace them.
struct Placeholder {
    qvStringView text;
    qvStringView key;
};
// Each placeholder ends in '%', so a shorter one cannot match the start of a longer one:
// %OEMCOMPANYURL% against %OEMCOMPANYURLTEXT% differs at index 14, '%' against 'T', so the order
// of this table does not matter.
constexpr Placeholder kPlaceholders[] = {
    {u"%OEMCOMPANYNAMELONG%", u"CompanyNameLong"},
    {u"%OEMCOMPANYNAMESHORT%", u"CompanyNameShort"},
    {u"%OEMCOMPANYURL%", u"CompanyURL"},
    {u"%OEMCOMPANYURLTEXT%", u"CompanyURLText"},
    {u"%OEMCOMPANYSALESURL%", u"CompanySalesURL"},
    {u"%OEMCOMPANYSALESURLTEXT%", u"CompanySalesURLText"},
    {u"%OEMPRODUCTNAMELONG%", u"ProductNameLong"},
    {u"%OEMPRODUCTNAMESHORT%", u"ProductNameShort"},
    {u"%OEMPRODUCTCOPYRIGHT%", u"ProductCopyright"},
};

// Name and key are fixed text of 132 characters each, and the value is long text, so a value has
// no fixed limit here.
std::vector<qvDBColumn> SettingColumns() {
    return {{u"setname", qvDBType::FixedText, 132, false},
            {u"setkey", qvDBType::FixedText, 132, false},
            {u"setvalue", qvDBType::LongText, 0, false}};
}

}  // namespace

// The reference taken here is released in the destructor; copying the database's log sink sends
// this list's log lines to the same place.
qvBaseSettings::qvBaseSettings(qvDatabase* database, bool productKeys) : m_pDatabase(database) {
    if (m_pDatabase) {
        m_pDatabase->AddRef();
        QVCopyLogSink(*m_pDatabase);
    }
    if (productKeys)
        for (const auto& k : kProductKeys)
            AddKey(k.name, k.defaultValue ? qvString(k.defaultValue) : platform::OwnModuleDirectory());
}

qvBaseSettings::~qvBaseSettings() {
    // Secrets do not outlive the list in memory.
    for (const qvString& name : m_secretKeys)
        if (qvBaseParam* p = Find(name)) p->SetValue(qvString(p->GetValue().size(), u'\0'));
    // Pairs with the AddRef in the constructor; a list built without a database has nothing to
    // release.
    if (m_pDatabase) m_pDatabase->Release();
}

// An exact match through Lookup is tried first; otherwise FindName supplies the stored spelling,
// so "companynamelong" yields "CompanyNameLong", and an unknown key yields an empty name.
qvString qvBaseSettings::KeyName(qvStringView key) {
    if (Lookup(key)) return qvString(key);
    qvString name;
    FindName(key, name);
    return name;
}

bool qvBaseSettings::IsSecret(qvStringView name) const {
    return std::find(m_secretKeys.begin(), m_secretKeys.end(), name) != m_secretKeys.end();
}

// Reusing an existing spelling keeps "port" and "Port" from becoming two keys. The default serves
// as both the value and the default. Erasing before the push leaves each name in m_secretKeys at
// most once, and a redefinition without `secret` removes the mark.
void qvBaseSettings::AddKey(qvStringView name, qvStringView defaultValue, bool secret) {
    qvAutoLock lock(m_csErrorHandler);
    qvString stored = KeyName(name);
    if (stored.empty()) stored = qvString(name);
    AddString(stored, defaultValue, defaultValue);
    std::erase(m_secretKeys, stored);
    if (secret) m_secretKeys.push_back(stored);
}

void qvBaseSettings::SetDefaults() {
    qvAutoLock lock(m_csErrorHandler);
    ResetToDefaults();
    QVSetError(0, 0);
}

// An unknown key and a key whose value is empty both return an empty string.
qvString qvBaseSettings::GetSetting(qvStringView key) {
    qvAutoLock lock(m_csErrorHandler);
    const qvString name = KeyName(key);
    return name.empty() ? qvString() : GetValue(name, nullptr);
}

std::uint32_t qvBaseSettings::SetSetting(qvStringView key, qvStringView value) {
    qvAutoLock lock(m_csErrorHandler);
    const qvString name = KeyName(key);
    if (name.empty()) return QVSetError(QVERR_INVALID_ARGUMENT, 0);
    SetValue(name, value);
    return QVSetError(0, 0);
}

// The table copies this list's log sink, so its errors are logged alongside the list's own.
std::unique_ptr<qvDBTable> qvBaseSettings::MakeTable() {
    auto table = std::make_unique<qvDBTable>(
        m_pDatabase, kTableName, SettingColumns(),
        std::vector<qvDBIndex>{{u"qv_settings_idx0", {u"setname", u"setkey"}, true, false}});
    table->QVCopyLogSink(*this);
    return table;
}

// The lock is held for the whole load, and the logged text includes the settings name and the
// error report.
std::uint32_t qvBaseSettings::BASE_LoadSettings(qvStringView name) {
    return qvGuarded(
        [&] {
            qvAutoLock lock(m_csErrorHandler);
            if (Load(name) != 0)
                QVLog1(u"qvBaseSettings::BASE_LoadSettings(%s) failed, error: %s", name,
                       QVGetErrorText());
            return QVGetLastError();
        },
        [&] { return QVGetLastError(); });
}

std::uint32_t qvBaseSettings::Load(qvStringView name) {
    QVSetError(0, 0);
    if (!m_pDatabase || !m_pDatabase->IsOpen()) return QVSetError(QVERR_DB_OPEN, 0);
    auto table = MakeTable();
    // VerifyTable runs before the query so the table is checked before any row is read.
    if (table->VerifyTable() != 0) return QVCopyError(*table);
    if (table->QueryOpen({{u"setname", u"=", qvString(name)}}) != 0) return QVCopyError(*table);
    // Read everything first, so that a failed read changes no value.
    std::vector<std::pair<qvString, qvString>> loaded;
    // Values are only collected here, so returning at any point before the apply step changes no
    // setting.
    for (; !table->IsEOF(); table->MoveNext()) {
        qvString key = KeyName(table->GetText(u"setkey").value_or(u""));
        if (key.empty()) continue;  // a key this program does not know
        qvString value = table->GetText(u"setvalue").value_or(u"");
        // An empty secret is kept as it is; only non-empty values are opened.
        if (IsSecret(key) && !value.empty()) {
            qvString plain;
            if (OpenSettingSecret(*this, value, plain) != 0) {
                QVLog1(u"qvBaseSettings::BASE_LoadSettings(%s) cannot read the secret %s", name, key);
                return QVGetLastError();
            }
            value = std::move(plain);
        }
        loaded.emplace_back(std::move(key), std::move(value));
    }
    // A read error that ended the loop early is caught here, before anything is applied.
    if (table->QVGetLastError() != 0) return QVCopyError(*table);
    for (auto& [key, value] : loaded) UpdateValue(key, value);
    // The values now match the stored rows, so the list counts as unmodified.
    SetModified(false);
    return QVSetError(0, 0);
}

std::uint32_t qvBaseSettings::BASE_SaveSettings(qvStringView name) {
    return qvGuarded(
        [&] {
            qvAutoLock lock(m_csErrorHandler);
            if (Save(name) != 0)
                QVLog1(u"qvBaseSettings::BASE_SaveSettings(%s) failed, error: %s", name,
                       QVGetErrorText());
            return QVGetLastError();
        },
        [&] { return QVGetLastError(); });
}

std::uint32_t qvBaseSettings::Save(qvStringView name) {
    QVSetError(0, 0);
    if (!m_pDatabase || !m_pDatabase->IsOpen()) return QVSetError(QVERR_DB_OPEN, 0);
    // Seal every secret before anything is written: a secret that cannot be sealed stops the
    // save, and none is ever written in the clear.
    std::vector<std::pair<qvString, qvString>> stored;
    stored.reserve(static_cast<std::size_t>(GetCount()));
    // Walks every key through the list's position iterator and copies its value; keys whose
    // parameter is null are skipped.
    for (qvParamPosition pos = GetStartPosition(); pos != nullptr;) {
        qvString key;
        qvBaseParam* param = nullptr;
        GetNextAssoc(pos, key, param);
        if (param == nullptr) continue;
        const qvString value = param->GetValue();
        qvString text = value;
        if (IsSecret(key) && !value.empty() && SealSettingSecret(*this, value, text) != 0)
            return QVGetLastError();
        stored.emplace_back(std::move(key), std::move(text));
    }
    auto table = MakeTable();
    if (table->VerifyTable() != 0) return QVCopyError(*table);
    // All keys or none: a failure part-way leaves the stored settings as they were.
    if (m_pDatabase->BeginTrans() != 0) return QVCopyError(*m_pDatabase);
    if (WriteRows(*table, name, stored) != 0) {
        m_pDatabase->Rollback();
        return QVGetLastError();
    }
    if (m_pDatabase->CommitTrans() != 0) return QVCopyError(*m_pDatabase);
    SetModified(false);
    return QVSetError(0, 0);
}

// Update first, then insert when no row matched. The first save of a name inserts each key; later
// saves find the row and update it in place, so the table holds one row per name and key.
std::uint32_t qvBaseSettings::WriteRows(
    qvDBTable& table, qvStringView name, const std::vector<std::pair<qvString, qvString>>& stored) {
    for (const auto& [key, value] : stored) {
        std::int64_t rows = 0;
        const std::vector<qvDBCondition> where = {{u"setname", u"=", qvString(name)},
                                                  {u"setkey", u"=", key}};
        if (table.QueryDoUpdateEx({{u"setvalue", value}}, where, &rows) != 0)
            return QVCopyError(table);
        if (rows == 0 &&
            table.QueryDoInsert(
                {{u"setname", qvString(name)}, {u"setkey", key}, {u"setvalue", value}}) != 0)
            return QVCopyError(table);
    }
    return QVSetError(0, 0);
}

// Matching is case-insensitive through EqualsNoCase. Text after a '%' that matches no placeholder
// is copied one character at a time, so "100% sure" passes through unchanged. A replacement is
// appended to `out` and never scanned again.
qvString qvBaseSettings::SubstituteOEM(qvStringView text) {
    qvString out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        bool replaced = false;
        if (text[pos] == u'%') {
            for (const auto& p : kPlaceholders) {
                // The length check keeps a placeholder cut short at the end of the text from
                // matching: "%OEMCOMPANYNAME" has 15 characters, fewer than the 20 of
                // %OEMCOMPANYNAMELONG%.
                if (text.size() - pos >= p.text.size() &&
                    EqualsNoCase(text.substr(pos, p.text.size()), p.text)) {
                    out += GetSetting(p.key);
                    pos += p.text.size();
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced) out.push_back(text[pos++]);
    }
    return out;
}

// The minor part has at least two digits: 5 gives "9.05", while 123 stays "10.123".
qvString qvBaseSettings::FormatVersion(std::uint32_t major, std::int32_t minor) {
    return qvFormat(u"%u.%02.2d", major, minor);
}

qvString qvBaseSettings::FormatVersion(std::uint32_t major, std::int32_t minor,
                                       std::uint32_t build) {
    return qvFormat(u"%u.%02.2d.%u", major, minor, build);
}

}  // namespace qvx
