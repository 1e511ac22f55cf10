/*
 * Resolves a server's folders. fxGetServerDir takes the folder's key when it holds a usable path.
 * Otherwise Fallback builds one from the context's roots, drive and profile plus the sanitised
 * server name, and the result always ends in a backslash. UserData, TempData and DoveDirora build
 * on BaseData resolved through fxGetServerDir, so a configured BaseDataDir moves them too.
 */
#include "params/fxServerDirs.h"

#include "foundation/qvFormat.h"
#include "params/fxPathRules.h"
#include "params/fxServerKeys.h"
#include "platform/System.h"

namespace qvx {
namespace {

bool IsLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

const fxAppConfig& Profile(const fxServerDirContext& context) {
    return context.profile ? *context.profile : fxAppConfig::Instance();
}

// A missing ServerName leaves the name empty, and the folder then sits directly in its root.
qvString ServerName(qvBaseParamList& list) {
    qvString name;
    list.Lookup(u"ServerName", &name);
    return fxPathComponent(name);
}

// "X:" and a profile folder name ("\qvnFtpData"), or "c:" and the name when the root is empty.
qvString RootOr(const qvString& root, const fxAppConfig& profile, std::size_t folderString) {
    // An empty root falls back to lowercase "c:" whatever the context's drive; a non-empty root is
    // used as it stands.
    return root.empty() ? qvFormat(u"c:%s", profile.GetString(folderString)) : root;
}

qvString Fallback(qvBaseParamList& list, fxServerDir dir, const fxServerDirContext& context) {
    const fxAppConfig& profile = Profile(context);
    switch (dir) {
        case fxServerDir::BaseData:
            return fxJoinPath(RootOr(context.roots.data, profile, 23), ServerName(list));
        case fxServerDir::BaseLog: {
            qvString name = ServerName(list);
            // Only server 1 with no name gets kLocalAdminServerName as its log folder; BaseData
            // has no such substitute.
            if (name.empty() && context.serverId == 1) name = kLocalAdminServerName;
            return fxJoinPath(RootOr(context.roots.log, profile, 24), name);
        }
        case fxServerDir::UserData: {
            // Resolved again through fxGetServerDir, so a configured BaseDataDir is honoured;
            // fxJoinPath trims its trailing backslash.
            const qvString base = fxGetServerDir(list, fxServerDir::BaseData, context);
            return list.GetLong(u"UseStdUnixDirs", 0) != 0 ? fxJoinPath(base, u"usr") : base;
        }
        case fxServerDir::TempData:
            return fxJoinPath(fxGetServerDir(list, fxServerDir::BaseData, context), u"tmp");
        case fxServerDir::SSLCertStore:
        case fxServerDir::PGPKeyring:
            // The certificate root is used as given, with no RootOr fallback, so an empty root
            // yields a path that starts with the server name.
            return fxJoinPath(fxJoinPath(context.roots.cert, ServerName(list)), u"CertStore");
        case fxServerDir::DoveDirora:
            return fxJoinPath(fxGetServerDir(list, fxServerDir::BaseData, context), u"DoveDirora");
        case fxServerDir::SFTPHostKey:
            // Built from the context's drive and profile string 26, not from roots.cert, so
            // changing the certificate root does not move this folder.
            return fxJoinPath(fxJoinPath(qvFormat(u"%c:%s", context.drive, profile.GetString(26)), ServerName(list)),
                        u"HostKeys");
        case fxServerDir::Database:
            return fxJoinPath(fxJoinPath(qvFormat(u"%c:%s", context.drive, profile.GetString(26)), ServerName(list)),
                        u"Database");
    }
    return {};
}

}  // namespace

const char16_t* fxServerDirKey(fxServerDir dir) {
    switch (dir) {
        case fxServerDir::BaseData: return u"BaseDataDir";
        case fxServerDir::BaseLog: return u"BaseLogDir";
        case fxServerDir::UserData: return u"UserDataDir";
        case fxServerDir::TempData: return u"TempDataDir";
        case fxServerDir::SSLCertStore: return u"SSLCertStoreFolder";
        case fxServerDir::PGPKeyring: return u"PGPKeyringFolder";
        case fxServerDir::DoveDirora: return u"DoveDiroraFolder";
        case fxServerDir::SFTPHostKey: return u"SFTPHostKeyFolder";
        case fxServerDir::Database: return u"DatabaseDir";
    }
    return u"";
}

fxServerRoots fxDefaultServerRoots(char16_t drive, const fxAppConfig& profile) {
    return {qvFormat(u"%c:%s", drive, profile.GetString(23)), qvFormat(u"%c:%s", drive, profile.GetString(24)),
            qvFormat(u"%c:%s", drive, profile.GetString(26))};
}

char16_t fxWindowsDriveLetter() {
    const std::u16string dir = platform::WindowsDirectory();
    // Falls back to 'C' unless the Windows directory starts with a letter and a colon.
    return dir.size() >= 2 && IsLetter(dir[0]) && dir[1] == u':' ? dir[0] : u'C';
}

qvString fxGetServerDir(qvBaseParamList& list, fxServerDir dir, const fxServerDirContext& context) {
    qvString path;
    list.Lookup(fxServerDirKey(dir), &path);
    // A value that is set but relative or malformed is replaced by the fallback, the same as an
    // empty one.
    if (path.empty() || !fxIsUsablePath(path)) path = Fallback(list, dir, context);
    return fxEnsureTrailingBackslash(path);
}

}  // namespace qvx
