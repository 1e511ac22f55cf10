// The settings side of fxUserAuth: the key table, the XML form, the secrets and Configure.
#include <ctime>

#include "database/qvBaseSettings.h"
#include "database/qvSettingSecret.h"
#include "platform/Module.h"
#include "userauth/fxUserAuth.h"

namespace qvx {
namespace {

struct AuthKey {
    const char16_t* name;
    bool number;
    std::int32_t numberDefault;
    const char16_t* textDefault;  // null: the installation folder
};

// Every key in its order: numbers through AddSigned, texts through AddString.
constexpr AuthKey kAuthKeys[] = {
    {u"AuthType", true, 0, u""},
    {u"AuthDomainName", false, 0, u""},
    {u"LDAPServerPort", true, 389, u""},
    {u"NTUserCacheLife", true, 1800, u""},
    {u"NTGroupCacheLife", true, 1800, u""},
    {u"AuthPCName", false, 0, u""},
    {u"LDAPUsername", false, 0, u""},
    {u"LDAPCreationDateTime", false, 0, u""},
    {u"LDAPUsersBaseDN", false, 0, u""},
    {u"LDAPGroupsBaseDN", false, 0, u""},
    {u"LDAPUserCategoryFilter", false, 0, u"*"},
    {u"LDAPUserClassFilter", false, 0, u"person"},
    {u"LDAPGroupCategoryFilter", false, 0, u"*"},
    {u"LDAPGroupClassFilter", false, 0, u"group;organizationalUnit;container"},
    {u"UseNTImpersonation", true, 0, u""},
    {u"AuthLocalGroups", true, 0, u""},
    {u"AuthHideDisabled", true, 0, u""},
    {u"UseNTHomeDir", true, 0, u""},
    {u"AuthPassCipher", true, 0, u""},
    {u"AuthDebug", true, 0, u""},
    {u"AuthUseSSPI", true, 0, u""},
    {u"LDAPBindMethod", true, 1158, u""},  // LDAP_AUTH_NEGOTIATE
    {u"LDAPGroupSearchScope", true, 2, u""},
    {u"LDAPUserSearchScope", true, 2, u""},
    {u"LDAPUsePagedSearch", true, 1, u""},
    {u"AuthSidPrefix", false, 0, u""},
    {u"LDAPServerTimeout", true, 60, u""},
    {u"LDAPServerSSL", true, 0, u""},
    {u"AuthMapDBDir", false, 0, nullptr},
    {u"LDAPAttrGroupId", false, 0, u"objectGUID"},
    {u"LDAPAttrGroupName", false, 0, u"name"},
    {u"LDAPAttrGroupDN", false, 0, u"distinguishedName"},
    {u"LDAPAttrGroupMembers", false, 0, u"member"},
    {u"LDAPAttrOrgUnitName", false, 0, u"name"},
    {u"LDAPAttrUserId", false, 0, u"objectSID"},
    {u"LDAPAttrUserName", false, 0, u"sAMAccountName"},
    {u"LDAPAttrUserDN", false, 0, u"distinguishedName"},
    {u"LDAPAttrUserMemberOf", false, 0, u"memberOf"},
    {u"LDAPAttrUserFullName", false, 0, u"displayName"},
    {u"LDAPAttrUserHomeDir", false, 0, u"homeDirectory"},
    {u"LDAPAttrUserPrimGID", false, 0, u"primaryGroupID"},
    {u"LDAPAttrUserEnabled", false, 0, u"userAccountControl"},
    {u"LDAPAttrUserEmail", false, 0, u"mail"},
    {u"AuthODBCDSN", false, 0, u""},
    {u"AuthODBCTimestamp", false, 0, u""},
    {u"DatabaseDSN", false, 0, u""},
    {u"DBUID", false, 0, u""},
    {u"DBPWD", false, 0, u""},
    {u"DBNAME", false, 0, u""},
};

// The keys that hold a sealed blob as binary data.
constexpr const char16_t* kBinaryKeys[] = {u"LDAPCreationDateTime", u"AuthODBCTimestamp"};

}  // namespace

// The installation folder as the local settings have it.
static qvString InstallFolder() {
    const auto settings = qvRef<qvBaseSettings>::Adopt(new qvBaseSettings(nullptr));
    return settings->GetSetting(u"InstallDir");
}

// Order matters here: the installation folder must be read before DefineSettings, because the
// AuthMapDBDir default is taken from m_strInstallFolder. Configure(0) then runs once with the
// defaults and leaves the server id unchanged.
fxUserAuth::fxUserAuth()
    : m_clock([] { return static_cast<std::uint32_t>(std::time(nullptr)); }),
      m_factory(&fxMakeAuthProvider) {
    m_strInstallFolder = InstallFolder();
    DefineSettings();
    Configure(0);
}

// Walks kAuthKeys in table order and registers each key with its default. For number keys the
// default is passed twice, and the settings test expects both GetValue() and GetValue(true) to
// read it.
void fxUserAuth::DefineSettings() {
    for (const AuthKey& k : kAuthKeys) {
        if (k.number)
            AddSigned(k.name, k.numberDefault, k.numberDefault);
        else
            AddString(k.name, k.textDefault ? qvStringView(k.textDefault)
                                            : qvStringView(m_strInstallFolder),
                      std::nullopt);
    }
    // Runs after the adds because the two keys must already exist. The test reads their type as 2,
    // against 0 for text keys and 1 for number keys.
    for (const char16_t* name : kBinaryKeys) SetType(name, QVPARAM_BINARY);
}

// out is cleared first, so anything it held before is dropped. The XML form is then written under
// kTag, which the XML test sees as <FXUA>.
qvString& fxUserAuth::QVGetErrorXML(qvString& out) {
    out.clear();
    GetXML(out, kTag);
    return out;
}

// Reads a form written under the same tag back into the settings. The XML test expects 0 when the
// form is accepted.
std::uint32_t fxUserAuth::QVSetErrorXML(qvStringView xml) { return SetXML(xml, kTag); }

// Reads the stored text of a key. The same copy is written to out when out is non-null and is also
// returned.
qvString fxUserAuth::Text(qvStringView key, qvString* out) {
    qvString value;
    GetValue(key, &value);
    if (out) *out = value;
    return value;
}

// Returns the decoded text of a sealed key, or empty. An empty stored value skips decoding. On a
// decode failure the failure is copied into the object's error, the log names the key and the
// failure text but never the stored value, and any partial output is cleared. The lock guards that
// shared error state.
qvString fxUserAuth::Secret(qvStringView key, qvString* out) {
    qvAutoLock lock(m_csErrorHandler);
    qvString stored;
    GetValue(key, &stored);
    qvString text;
    if (!stored.empty()) {
        qvErrorHandler failure;
        if (OpenSettingSecret(failure, stored, text) != 0) {
            QVCopyError(failure);
            QVLog1(u"fxUserAuth: the stored value of %s cannot be decoded: %s", key,
                   failure.QVGetErrorText());
            text.clear();
        }
    }
    if (out) *out = text;
    return text;
}

// An empty secret is stored as empty without sealing, so it needs no key. If sealing fails, the
// key is left as it was and the failure's code is returned. The error is cleared first, so success
// reports 0.
std::uint32_t fxUserAuth::SetSecret(qvStringView key, qvStringView secret) {
    qvAutoLock lock(m_csErrorHandler);
    QVSetError(0, 0);
    if (secret.empty()) {
        SetValue(key, u"");
        return 0;
    }
    qvString stored;
    qvErrorHandler failure;
    if (SealSettingSecret(failure, secret, stored) != 0) return QVCopyError(failure);
    SetValue(key, stored);
    return 0;
}

qvString fxUserAuth::GetLDAPCreationDateTime(qvString* out) {
    return Secret(u"LDAPCreationDateTime", out);
}
void fxUserAuth::SetTransientBindPassword(qvStringView password) {
    qvAutoLock lock(m_csErrorHandler);
    // The previous password is overwritten with NULs in its current buffer before the new one is
    // assigned.
    std::fill(m_strTransientBindPassword.begin(), m_strTransientBindPassword.end(), u'\0');
    m_strTransientBindPassword = password;
}

// A transient password set for this object wins over the stored one. Otherwise the sealed
// LDAPCreationDateTime value is decoded on each call.
qvString fxUserAuth::GetBindPassword() {
    qvAutoLock lock(m_csErrorHandler);
    return m_strTransientBindPassword.empty() ? GetLDAPCreationDateTime() : m_strTransientBindPassword;
}

qvString fxUserAuth::GetAuthODBCTimestamp(qvString* out) {
    return Secret(u"AuthODBCTimestamp", out);
}
qvString fxUserAuth::GetDBPWD(qvString* out) { return Secret(u"DBPWD", out); }

// A serverId of 0 keeps the one already set. Base DNs that are already set are kept, and only
// empty ones are derived from the domain. The SID prefix fields are reset on every call.
std::uint32_t fxUserAuth::Configure(std::uint32_t serverId) {
    return Operation(false, [&] {
        if (serverId != 0) m_dwServerId = serverId;
        qvString usersDN = GetLDAPUsersBaseDN();
        qvString groupsDN = GetLDAPGroupsBaseDN();
        const qvString domain = GetAuthDomainName();
        if (!domain.empty()) {
            // corp.example: "CN=Users,DC=corp,DC=example" for Active Directory over LDAP,
            // "DC=corp,DC=example" for the others.
            qvString dn = GetAuthType() == 3 ? u"CN=Users" : u"";
            std::size_t start = 0;
            // Using <= lets the label after the last dot be handled: a missing dot is treated as
            // the end of the string. Empty labels are skipped. For example, ".corp..example."
            // yields ",DC=corp" and ",DC=example", then start reaches 16, which is past the size
            // of 15, and the loop stops.
            while (start <= domain.size()) {
                std::size_t dot = domain.find(u'.', start);
                if (dot == qvString::npos) dot = domain.size();
                if (dot > start) dn += u",DC=" + domain.substr(start, dot - start);
                start = dot + 1;
            }
            // When the type is not 3, dn starts with a comma, for example ",DC=corp,DC=example",
            // and that comma is removed here. A domain made only of dots leaves dn empty.
            dn.erase(0, dn.find_first_not_of(u','));
            if (usersDN.empty()) usersDN = dn;
            if (groupsDN.empty()) groupsDN = dn;
        }
        SetLDAPUsersBaseDN(usersDN);
        SetLDAPGroupsBaseDN(groupsDN);
        m_strSidPrefix.clear();
        m_strShortSidPrefix.clear();
        m_dwFirstSubAuthority = 0;
    });
}

// Prefixes two backslashes unless the name already starts with two. An empty name stays empty, and
// "\dc1" becomes "\\\dc1".
qvString fxUserAuth::GetMachineName() {
    qvString name = GetAuthPCName();
    if (!name.empty() && !name.starts_with(u"\\\\")) name.insert(0, u"\\\\");
    return name;
}

}  // namespace qvx
