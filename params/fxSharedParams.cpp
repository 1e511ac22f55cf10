/*
 * Defines the parameter list of the shared keys. It holds a fixed table of key definitions, two
 * embedded policy lists (m_parcelo, m_edoveDirora) and four path-entry lists. Defaults, loading,
 * saving and copying run the base list first and then each policy list in turn. Each step stops at
 * the first failure and copies that list's error into this one inside ErrorOperation. Name lookups
 * follow the same chain: own keys, then the policies, then the DirAccess and VirtFolders section
 * names. The level and the owner are pushed down to the embedded lists.
 */
#include "params/fxSharedParams.h"

#include "foundation/qvTokens.h"
#include "foundation/qvXMLElement.h"
#include "parambase/fxAppConfig.h"
#include "params/fxKeyTable.h"
#include "params/fxPathRules.h"
#include "params/fxRegistryRename.h"
#include "platform/SystemError.h"

namespace qvx {
namespace {

using K = fxKeyKind;

// The shared keys in their fixed order (registry loading and saving, copying).
const fxKeyDef kSharedKeys[] = {
    {u"ServerId", K::ServerId},
    {u"MaxConnects", K::Number, 0, kInherit},
    {u"MaxConnectsCnt", K::Number, 0, 0},
    {u"MaxConnectsIP", K::Number, 0, kInherit},
    {u"MaxConnectsIPCnt", K::Number, 0, 0},
    {u"MaxUploadNum", K::Number, 0, kInherit},
    {u"MaxUploadNumCnt", K::Number, 0, 0},
    {u"MaxDownloadNum", K::Number, 0, kInherit},
    {u"MaxDownloadNumCnt", K::Number, 0, 0},
    {u"MaxUploadKPS", K::Number, 0, kInherit},
    {u"MaxUploadKPSCnt", K::Number, 0, 0},
    {u"MaxDownloadKPS", K::Number, 0, kInherit},
    {u"MaxDownloadKPSCnt", K::Number, 0, 0},
    {u"MaxUploadSize", K::Number, 0, kInherit},
    {u"MaxUploadSizeCnt", K::Number, 0, 0},
    {u"MaxDownloadSize", K::Number, 0, kInherit},
    {u"MaxDownloadSizeCnt", K::Number, 0, 0},
    {u"DelPartFiles", K::Number, 0, kInherit},
    {u"KickUser", K::Number, 0, kInherit},
    {u"KickUserCnt", K::Number, 10, 10},
    {u"KickUserDisable", K::Number, 0, 0},
    {u"KickUserBanIP", K::Number, 0, 0},
    {u"EnableRatios", K::Number, 0, kInherit},
    {u"RatioType", K::Number, 0, 0},
    {u"RatioDLCnt", K::Number, 1, 1},
    {u"RatioULCnt", K::Number, 1, 1},
    {u"RatioFreeFileList", K::Text},
    {u"Notes", K::Text},
    {u"BanFileTypes", K::Number, 0, kInherit},
    {u"BannedFileTypes", K::Text},
    {u"DiskQuota", K::Number, 0, kInherit},
    {u"DiskQuotaCnt", K::Number, 0, 0},
    {u"QuotaFreeFileList", K::Text},
    {u"ShowHiddenFiles", K::Number, 0, kInherit},
    {u"HideInaccessibleDirs", K::Number, 0, kInherit},
    {u"BadPass", K::Number, 0, kInherit},
    {u"BadPassCnt", K::Number, 10, 10},
    {u"IdleTimeout", K::Number, 1, kInherit},
    {u"IdleTimeoutCnt", K::Number, 15, 15},
    {u"EnableIPAccess", K::Number, 1, kInherit},
    {u"DenyAccessByDefault", K::Number, 0, kInherit},
    {u"IPAccessList", K::Text},
    {u"CanChangePwd", K::Number, 0, kInherit},
    {u"LockHome", K::Number, 1, kInherit},
    {u"AcctDisabledMsg", K::Text, 0, 0, u"The account for user %USERNAME% has been disabled.", u"", false},
    {u"AcctExpiredMsg", K::Text, 0, 0, u"This account expired on %EXPDATE%.", u"", false},
    {u"BannedFileTypeMsg", K::Text, 0, 0, u"Files of this type are not permitted on this server.", u"", false},
    {u"ExceededQuotaMsg", K::Text, 0, 0,
     u"The disk quota for this server has been exceeded. No more uploading is permitted.", u"", false},
    {u"WelcomeMsg", K::Text, 0, 0, u"Welcome %USERNAME% from %CIP%. You are now logged in to the server.", u"",
     false},
    {u"QuitMsg", K::Text, 0, 0,
     u"Session Ended. Downloaded %USDNKB%KB, Uploaded %USUPKB%KB. Goodbye %USERNAME% from %CIP%.", u"", false},
    {u"KickedMsg", K::Text, 0, 0, u"You are being kicked off the server. Goodbye %USERNAME% from %CIP%.", u"",
     false},
    {u"BannedMsg", K::Text, 0, 0, u"Access from your IP address (%CIP%) is not permitted.", u"", false},
    {u"MaxConnectsMsg", K::Text, 0, 0, u"Maximum number of user connections reached. Please try again later.", u"",
     false},
    {u"MaxConnectsIPMsg", K::Text, 0, 0,
     u"Maximum number of connections from this IP has been reached. Please try again later.", u"", false},
    {u"MaxUploadNumMsg", K::Text, 0, 0, u"Maximum number of file uploads %MAXUPNUM% exceeded for this session.", u"",
     false},
    {u"MaxDownloadNumMsg", K::Text, 0, 0,
     u"Maximum number of file downloads %MAXDNNUM% exceeded for this session.", u"", false},
    {u"MaxUploadSizeMsg", K::Text, 0, 0,
     u"File size of %FILESIZEKB% exceeds maximum allowed %MAXUPSIZEKB% for uploading.", u"", false},
    {u"MaxDownloadSizeMsg", K::Text, 0, 0,
     u"File size of %FILESIZEKB% exceeds maximum allowed %MAXDNSIZEKB% for downloading.", u"", false},
    {u"SecureFileDelete", K::Number, 0, kInherit},
    {u"FTPEnabled", K::Number, 1, kInherit},
    {u"BlockAntiTimeout", K::Number, 1, kInherit},
    {u"BlockFXP", K::Number, 0, kInherit},
    {u"AllowPASV", K::Number, 1, kInherit},
    {u"LimitPASVPORT", K::Number, 0, kInherit},
    {u"PASVPortStart", K::Number, 1025, 1025},
    {u"PASVPortEnd", K::Number, 65535, 65535},
    {u"PASVTimeout", K::Number, 60, 60},
    {u"AllowMDTM", K::Number, 1, kInherit},
    {u"AllowMFMT", K::Number, 1, kInherit},
    {u"AllowMFCT", K::Number, 1, kInherit},
    {u"AllowEPSV", K::Number, 1, kInherit},
    {u"STOUPrefix", K::Text, 0, 0, u"ftp", u""},
    {u"STOUExtension", K::Text, 0, 0, u"tmp", u""},
    {u"AllowNullCWD", K::Number, 0, kInherit},
    {u"FtpsEnabled", K::Number, 0, kInherit},
    {u"FtpsRequired", K::Number, 0, kInherit},
    {u"FtpsProtData", K::Number, 0, kInherit},  // 1 at the server level of product profile 2
    {u"FtpsAllowFXPS", K::Number, 0, kInherit},
    {u"FtpsBlockFXPMsg", K::Text, 0, 0,
     u"Site to site Transfers (FXP) are disabled on this server. Use PASV mode instead.", u"", false},
    {u"FtpsRequiredMsg", K::Text, 0, 0, u"Non-SSL access to this server is not permitted.", u"", false},
    {u"SFTPEnabled", K::Number, 0, kInherit},
    {u"SftpKickOnBadHostKey", K::Number, 1, kInherit},
    {u"ExpirationDateOn", K::Number, 0, 0},
    {u"ExpirationDate", K::Number, 0, 0},
    {u"PassExpires", K::Number, 0, 0},
    {u"PassExpInterval", K::Number, 30, 30},
    {u"UserGUID", K::Text},
    {u"PGP_Enabled", K::Number, 0, kInherit},
    {u"PGP_UseEvents", K::Number, 0, kInherit},
    {u"PGP_KeyPairName", K::Text, 0, 0, u"", u"", false},
    {u"PGP_Timestamp", K::Binary, 0, 0, u"", u"", false},
    {u"PGP_ExemptFiles", K::Text, 0, 0, u"", u"", false},
};
// Adding or removing a key without updating kSharedKeyCount breaks the build.
static_assert(std::size(kSharedKeys) == fxSharedParams::kSharedKeyCount);

// Value names of older releases, moved to the current names before loading.
constexpr fxValueRename kLegacyNames[] = {
    {u"SSLEnabled", u"FtpsEnabled"},     {u"SSLRequired", u"FtpsRequired"},
    {u"SSLProtData", u"FtpsProtData"},   {u"SSLAllowFXPS", u"FtpsAllowFXPS"},
    {u"BlockFXPMsg", u"FtpsBlockFXPMsg"}, {u"SSLRequiredMsg", u"FtpsRequiredMsg"},
};

}  // namespace

const std::vector<qvString>& fxSharedParams::SharedKeyNames() {
    // The names are built from the table on first use and kept for the life of the process. C++
    // makes this initialisation of a function-local static thread-safe.
    static const std::vector<qvString> names = fxKeyNames(kSharedKeys);
    return names;
}

fxSharedParams::fxSharedParams() {
    // Each of the four path-entry lists gets this object as its owner before the defaults are set.
    for (fxPathEntries* entries : {static_cast<fxPathEntries*>(&m_accessRights), static_cast<fxPathEntries*>(&m_virtFolders),
                                   static_cast<fxPathEntries*>(&m_accessRights2), static_cast<fxPathEntries*>(&m_virtFolders2)})
        entries->SetOwner(this);
    // The constructor defines every key, with server id 0 and inheritance value 2, through
    // SetDefaults. Later calls to SetDefaults can define them again with other values.
    SetDefaults(0, 2);
}

fxSharedParams::~fxSharedParams() = default;

std::uint32_t fxSharedParams::SetDefaults(std::uint32_t serverId, std::int32_t inheritValue) {
    return ErrorOperation([&] {
        // If the base keys cannot be defined, the policy lists are not touched.
        if (fxDefineKeys(*this, kSharedKeys, serverId, inheritValue) != 0) return;
        // Only at level 1 in product profile 2 is FtpsProtData defined again with 1 and 1, in
        // place of the table's 0 and kInherit.
        if (GetLevel() == 1 && fxAppConfig::Instance().IsProfile2()) AddSigned(u"FtpsProtData", 1, 1);
        // m_parcelo is defaulted before m_edoveDirora. A failure in the first means the second is
        // skipped, with the first's error copied here.
        if (m_parcelo.SetDefaults(serverId) != 0) {
            QVCopyError(m_parcelo);
            return;
        }
        if (m_edoveDirora.SetDefaults(serverId) != 0) QVCopyError(m_edoveDirora);
    });
}

void fxSharedParams::SetLevel(std::uint32_t level) {
    qvAutoLock lock(m_csErrorHandler);
    // The same level goes to the base list and to all six embedded lists under one lock hold, so
    // none of them lags behind.
    qvBaseParamList::SetLevel(level);
    m_accessRights.SetLevel(level);
    m_virtFolders.SetLevel(level);
    m_accessRights2.SetLevel(level);
    m_virtFolders2.SetLevel(level);
    m_parcelo.SetLevel(level);
    m_edoveDirora.SetLevel(level);
}

fxPolicyParams* fxSharedParams::PolicyWith(qvStringView name) {
    // m_parcelo is checked first, so a name held by both policies resolves to m_parcelo.
    if (m_parcelo.Lookup(name)) return &m_parcelo;
    if (m_edoveDirora.Lookup(name)) return &m_edoveDirora;
    return nullptr;
}

bool fxSharedParams::FindName(qvStringView name, qvString& out) {
    qvAutoLock lock(m_csErrorHandler);
    // Own keys come first. The two section names then match case-insensitively and come back in
    // their own spelling, so "diraccess" yields "DirAccess". Policies in order come last.
    if (qvBaseParamList::FindName(name, out)) return true;
    for (qvStringView section : {qvStringView(u"DirAccess"), qvStringView(u"VirtFolders")}) {
        if (EqualsNoCase(name, section)) {
            out.assign(section);
            return true;
        }
    }
    return m_parcelo.FindName(name, out) || m_edoveDirora.FindName(name, out);
}

std::uint32_t fxSharedParams::GetXML(qvString& out, qvStringView tag) {
    return ErrorOperation([&] {
        qvString xml;
        if (qvBaseParamList::GetXML(xml, tag) != 0) return;
        // Reopen the section: drop its closing tag so the embedded sections go inside it.
        const qvString closing = qvFormat(u"</%s>", tag);
        for (std::size_t at = xml.find(closing); at != qvString::npos; at = xml.find(closing, at))
            xml.erase(at, closing.size());
        qvString part;
        if (m_parcelo.GetXML(part, m_parcelo.GetTag()) != 0) {
            QVCopyError(m_parcelo);
            return;
        }
        xml += part;
        // part is reused for the second policy, so it is emptied before the second call.
        part.clear();
        if (m_edoveDirora.GetXML(part, m_edoveDirora.GetTag()) != 0) {
            QVCopyError(m_edoveDirora);
            return;
        }
        xml += part;
        // The path sections are added only when their bits are set in m_dwSectionMask.
        // m_accessRights2 and m_virtFolders2 are not written by this method.
        if (m_dwSectionMask & FXSECTION_ACCESS) m_accessRights.QVGetErrorXML(xml);
        if (m_dwSectionMask & FXSECTION_VFOLDERS) m_virtFolders.QVGetErrorXML(xml);
        xml += closing;
        // out is replaced only when every step succeeds. An early return leaves the caller's
        // string as it was.
        out = std::move(xml);
    });
}

std::uint32_t fxSharedParams::SetXMLElement(qvXMLElement& scope, qvStringView tag) {
    return ErrorOperation([&] {
        // The embedded sections are read from the same scope element after the base list's own
        // values, in the same order GetXML writes them.
        if (qvBaseParamList::SetXMLElement(scope, tag) != 0) return;
        m_parcelo.SetXMLElement(scope, m_parcelo.GetTag());
        m_edoveDirora.SetXMLElement(scope, m_edoveDirora.GetTag());
        m_accessRights.SetXMLElement(scope);
        m_virtFolders.SetXMLElement(scope);
    });
}

bool fxSharedParams::GetParam(qvStringView name, qvString& out) {
    qvAutoLock lock(m_csErrorHandler);
    return qvGuarded(
        [&] {
            // Lookup order: own keys, then the policy that holds the name, then the two section
            // names, which return the path lists as XML. Any other name gives false.
            if (Lookup(name, &out)) return true;
            if (fxPolicyParams* policy = PolicyWith(name)) return policy->Lookup(name, &out);
            if (EqualsNoCase(name, kParamLoadPerms)) {
                qvString document;
                out = m_accessRights.QVGetErrorXML(document);
                return true;
            }
            if (EqualsNoCase(name, kParamLoadVFolders)) {
                qvString document;
                out = m_virtFolders.QVGetErrorXML(document);
                return true;
            }
            return false;
        },
        [&] {
            // The failure path records error 1000 with the platform's last error as its sub-error,
            // and reports the name as not found.
            QVSetError(1000, static_cast<std::int32_t>(platform::LastError()), {});
            return false;
        });
}

bool fxSharedParams::SetParam(qvStringView name, qvStringView value) {
    qvAutoLock lock(m_csErrorHandler);
    return qvGuarded(
        [&] {
            // Only a SetValue result of 1 counts as success. A name found in this list is never
            // passed on to the policies, even when setting it fails.
            if (Lookup(name)) return SetValue(name, value) == 1;
            if (fxPolicyParams* policy = PolicyWith(name)) return policy->SetValue(name, value) == 1;
            if (EqualsNoCase(name, kParamLoadPerms)) {
                // The DirAccess-style section name hands the whole value to m_accessRights as XML.
                // The virtual folders name below does the same for m_virtFolders.
                m_accessRights.QVSetErrorXML(value);
                return true;
            }
            if (EqualsNoCase(name, kParamLoadVFolders)) {
                m_virtFolders.QVSetErrorXML(value);
                return true;
            }
            return false;
        },
        [&] {
            QVSetError(1000, static_cast<std::int32_t>(platform::LastError()), {});
            return false;
        });
}

std::uint32_t fxSharedParams::LoadShared(qvRegistry& registry) {
    return ErrorOperation([&] {
        fxMoveRegistryValues(registry, kLegacyNames);
        const std::vector<qvString>& names = SharedKeyNames();
        // Only the names in the shared table are read, in table order. The policy lists then load
        // their own values from the same registry.
        if (LoadFromRegistry(registry, names.data(), names.size()) != 0) return;
        if (m_parcelo.LoadPolicy(registry) != 0) {
            QVCopyError(m_parcelo);
            return;
        }
        if (m_edoveDirora.LoadPolicy(registry) != 0) QVCopyError(m_edoveDirora);
    });
}

std::uint32_t fxSharedParams::SaveShared(qvRegistry& registry) {
    return ErrorOperation([&] {
        const std::vector<qvString>& names = SharedKeyNames();
        if (SaveToRegistry(registry, names.data(), names.size()) != 0) return;
        if (m_parcelo.SavePolicy(registry) != 0) {
            QVCopyError(m_parcelo);
            return;
        }
        if (m_edoveDirora.SavePolicy(registry) != 0) QVCopyError(m_edoveDirora);
    });
}

std::uint32_t fxSharedParams::CopyShared(fxSharedParams& other) {
    return ErrorOperation([&] {
        // Copying from itself does nothing, which also avoids reading from and writing to the same
        // lists at once.
        if (&other == this) return;
        const std::vector<qvString>& names = SharedKeyNames();
        if (CopyNamed(other, names.data(), names.size()) != 0) return;
        // Each policy copies from the other object's matching policy, m_parcelo first, and the
        // base keys come before both.
        if (m_parcelo.CopyFrom(other.m_parcelo) != 0) {
            QVCopyError(m_parcelo);
            return;
        }
        if (m_edoveDirora.CopyFrom(other.m_edoveDirora) != 0) QVCopyError(m_edoveDirora);
    });
}

bool fxSharedParams::MatchesList(qvStringView name, qvStringView list) {
    return qvGuarded(
        [&] {
            // The list is split at '|'. The first non-empty pattern that matches name returns
            // true. Empty entries, as from "||" or a trailing '|', never match, and the failure
            // path returns false.
            qvTokens tokens(u"|");
            const int count = tokens.Split(list);
            for (int i = 0; i < count; ++i) {
                const qvStringView pattern = tokens.GetToken(i);
                if (!pattern.empty() && fxMatchesWildcard(pattern, name)) return true;
            }
            return false;
        },
        [] { return false; });
}

qvString& fxSharedParams::GetQuotaFreeFileList(qvString& out) {
    // The list is read through GetInherited, with DiskQuota given as the key that goes with it.
    // out is both filled and returned, so the call can be used inline.
    out = GetInherited(u"QuotaFreeFileList", u"DiskQuota", nullptr);
    return out;
}

std::uint32_t fxSharedParams::GetSectionMask() {
    // Both masks are read and written under the list's lock. GetXML reads m_dwSectionMask to
    // decide which path sections to include.
    qvAutoLock lock(m_csErrorHandler);
    return m_dwSectionMask;
}

void fxSharedParams::SetSectionMask(std::uint32_t mask) {
    qvAutoLock lock(m_csErrorHandler);
    m_dwSectionMask = mask;
}

std::uint32_t fxSharedParams::GetSectionMask2() {
    qvAutoLock lock(m_csErrorHandler);
    return m_dwSectionMask2;
}

void fxSharedParams::SetSectionMask2(std::uint32_t mask) {
    qvAutoLock lock(m_csErrorHandler);
    m_dwSectionMask2 = mask;
}

}  // namespace qvx
