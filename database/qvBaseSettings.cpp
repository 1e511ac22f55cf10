#include "database/qvBaseSettings.h"

#include "database/qvSettingSecret.h"
#include "foundation/qvDebugTrace.h"
#include "platform/Module.h"

namespace qvx {
namespace {

// The product keys and their defaults.
struct ProductKey {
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

std::vector<qvDBColumn> SettingColumns() {
    return {{u"setname", qvDBType::FixedText, 132, false},
            {u"setkey", qvDBType::FixedText, 132, false},
            {u"setvalue", qvDBType::LongText, 0, false}};
}

}  // namespace

qvBaseSettings::qvBaseSettings(qvDatabase* database) : m_pDatabase(database) {
    if (m_pDatabase) {
        m_pDatabase->AddRef();
        QVCopyLogSink(*m_pDatabase);
    }
    for (const auto& k : kProductKeys)
        AddKey(k.name, k.defaultValue ? qvString(k.defaultValue) : platform::OwnModuleDirectory());
}

qvBaseSettings::~qvBaseSettings() {
    for (auto& s : m_settings)
        if (s.key.secret) std::fill(s.value.begin(), s.value.end(), u'\0');
    if (m_pDatabase) m_pDatabase->Release();
}

qvBaseSettings::Setting* qvBaseSettings::Find(qvStringView key) {
    for (auto& s : m_settings)
        if (EqualsNoCase(s.key.name, key)) return &s;
    return nullptr;
}

void qvBaseSettings::AddKey(qvStringView name, qvStringView defaultValue, bool secret) {
    qvAutoLock lock(m_csErrorHandler);
    if (Setting* s = Find(name)) {
        s->key = {qvString(name), qvString(defaultValue), secret};
        s->value = qvString(defaultValue);
        return;
    }
    m_settings.push_back(
        {{qvString(name), qvString(defaultValue), secret}, qvString(defaultValue)});
}

void qvBaseSettings::SetDefaults() {
    qvAutoLock lock(m_csErrorHandler);
    QVSetError(0, 0);
    for (auto& s : m_settings) s.value = s.key.defaultValue;
}

qvString qvBaseSettings::GetValue(qvStringView key) {
    qvAutoLock lock(m_csErrorHandler);
    const Setting* s = Find(key);
    return s ? s->value : qvString();
}

std::uint32_t qvBaseSettings::SetValue(qvStringView key, qvStringView value) {
    qvAutoLock lock(m_csErrorHandler);
    Setting* s = Find(key);
    if (!s) return QVSetError(QVERR_INVALID_ARGUMENT, 0);
    s->value = qvString(value);
    return QVSetError(0, 0);
}

std::unique_ptr<qvDBTable> qvBaseSettings::MakeTable() {
    auto table = std::make_unique<qvDBTable>(
        m_pDatabase, kTableName, SettingColumns(),
        std::vector<qvDBIndex>{{u"qv_settings_idx0", {u"setname", u"setkey"}, true, false}});
    table->QVCopyLogSink(*this);
    return table;
}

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
    if (table->VerifyTable() != 0) return QVCopyError(*table);
    if (table->QueryOpen({{u"setname", u"=", qvString(name)}}) != 0) return QVCopyError(*table);
    // Read everything first, so that a failed read changes no value.
    std::vector<std::pair<Setting*, qvString>> loaded;
    for (; !table->IsEOF(); table->MoveNext()) {
        Setting* s = Find(table->GetText(u"setkey").value_or(u""));
        if (!s) continue;  // a key this program does not know
        qvString value = table->GetText(u"setvalue").value_or(u"");
        if (s->key.secret && !value.empty()) {
            qvString plain;
            if (OpenSettingSecret(*this, value, plain) != 0) {
                QVLog1(u"qvBaseSettings::BASE_LoadSettings(%s) cannot read the secret %s", name,
                       s->key.name);
                return QVGetLastError();
            }
            value = std::move(plain);
        }
        loaded.emplace_back(s, std::move(value));
    }
    if (table->QVGetLastError() != 0) return QVCopyError(*table);
    for (auto& [s, value] : loaded) s->value = std::move(value);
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
    std::vector<qvString> stored;
    stored.reserve(m_settings.size());
    for (const auto& s : m_settings) {
        qvString text = s.value;
        if (s.key.secret && !s.value.empty() && SealSettingSecret(*this, s.value, text) != 0)
            return QVGetLastError();
        stored.push_back(std::move(text));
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
    return QVSetError(0, 0);
}

std::uint32_t qvBaseSettings::WriteRows(qvDBTable& table, qvStringView name,
                                        const std::vector<qvString>& stored) {
    for (std::size_t i = 0; i < m_settings.size(); ++i) {
        const qvString& key = m_settings[i].key.name;
        std::int64_t rows = 0;
        const std::vector<qvDBCondition> where = {{u"setname", u"=", qvString(name)},
                                                  {u"setkey", u"=", key}};
        if (table.QueryDoUpdateEx({{u"setvalue", stored[i]}}, where, &rows) != 0)
            return QVCopyError(table);
        if (rows == 0 &&
            table.QueryDoInsert(
                {{u"setname", qvString(name)}, {u"setkey", key}, {u"setvalue", stored[i]}}) != 0)
            return QVCopyError(table);
    }
    return QVSetError(0, 0);
}

qvString qvBaseSettings::SubstituteOEM(qvStringView text) {
    qvString out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        bool replaced = false;
        if (text[pos] == u'%') {
            for (const auto& p : kPlaceholders) {
                if (text.size() - pos >= p.text.size() &&
                    EqualsNoCase(text.substr(pos, p.text.size()), p.text)) {
                    out += GetValue(p.key);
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

qvString qvBaseSettings::FormatVersion(std::uint32_t major, std::int32_t minor) {
    return qvFormat(u"%u.%02.2d", major, minor);
}

qvString qvBaseSettings::FormatVersion(std::uint32_t major, std::int32_t minor,
                                       std::uint32_t build) {
    return qvFormat(u"%u.%02.2d.%u", major, minor, build);
}

}  // namespace qvx
