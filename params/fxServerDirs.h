#pragma once
// Where a server keeps its files: each folder comes from its key when that holds a usable path
// (a drive path such as "D:\data" or a network path "\\host\share\..."), else from the rules
// below, built on the server's three roots and the product profile's folder names. Every folder
// returned ends in a backslash.
#include <cstdint>

#include "parambase/fxAppConfig.h"
#include "parambase/qvBaseParamList.h"

namespace qvx {

enum class fxServerDir : std::uint8_t {
    BaseData,      // BaseDataDir: the data root joined with the server name
    BaseLog,       // BaseLogDir: the log root joined with the server name
    UserData,      // UserDataDir: the base data folder, joined with "usr" when UseStdUnixDirs
    TempData,      // TempDataDir: the base data folder joined with "tmp"
    SSLCertStore,  // SSLCertStoreFolder: the certificate root, the server name, "CertStore"
    PGPKeyring,    // PGPKeyringFolder: the same as SSLCertStore
    DoveDirora,    // DoveDiroraFolder: the base data folder joined with "DoveDirora"
    SFTPHostKey,   // SFTPHostKeyFolder: the secure-file folder, the server name, "HostKeys"
    Database,      // DatabaseDir: the secure-file folder, the server name, "Database"
};

// The key that configures a folder.
const char16_t* fxServerDirKey(fxServerDir dir);

// The default data, log and certificate roots of a server: the drive letter of the Windows
// directory, ":" and the profile's data (23), log (24) and secure-file (26) folder names.
struct fxServerRoots {
    qvString data;
    qvString log;
    qvString cert;
};
fxServerRoots fxDefaultServerRoots(char16_t drive, const fxAppConfig& profile);

// The drive letter of the Windows directory ('C' when it cannot be told).
char16_t fxWindowsDriveLetter();

// What the folder rules need besides the list's keys.
struct fxServerDirContext {
    std::uint32_t serverId = 0;
    fxServerRoots roots;
    char16_t drive = u'C';
    const fxAppConfig* profile = nullptr;  // null: the process-wide profile
};

// The folder `dir` of the server whose keys `list` holds. A server name is used as one path
// component: separators and drive colons in it become "_", and a name of dots alone is replaced
// by as many "_", so no name reaches outside its root.
qvString fxGetServerDir(qvBaseParamList& list, fxServerDir dir, const fxServerDirContext& context);

}  // namespace qvx
