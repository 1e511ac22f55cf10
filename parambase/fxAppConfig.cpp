/*
 * Builds the process-wide product profile. A constant table holds one row of texts for each of
 * three profile numbers. SelectProfile copies the matching row into fixed slots of the string
 * table, derives the resource numbers from the profile number and sets the message library name.
 * Instance creates one profile on first use and runs SelectAtStartup. That method starts from
 * profile 6, may switch on the message library's version resource, and may then switch again on a
 * registry value. GetString and GetResourceNumber answer out-of-range indexes with an empty string
 * or 0.
 */
#include "parambase/fxAppConfig.h"

#include "foundation/qvMessages.h"
#include "foundation/qvNumbers.h"
#include "foundation/qvRegistry.h"
#include "foundation/qvVersion.h"
#include "platform/Module.h"

namespace qvx {
namespace {

// One row per profile: the number SelectProfile matches, and the texts it copies into the string
// table.
struct ProfileStrings {
    std::uint32_t number;
    const char16_t* root;
    const char16_t* defaultsKey;
    const char16_t* displayName;
    const char16_t* resourceLibrary;
    const char16_t* dataFolder;
    const char16_t* logFolder;
    const char16_t* secureFolder;
    const char16_t* adminMemory;
    const char16_t* trayMemory;
    const char16_t* serverMemory;
    const char16_t* serverDaemon;
    const char16_t* shutdownAll;
    const char16_t* shutdownServer;
    const char16_t* shutdownAdmin;
    const char16_t* shutdownTray;
    const char16_t* messageLibrary;
    const char16_t* cryptoLibrary;
    const char16_t* adminProgram;
    const char16_t* trayProgram;
    const char16_t* serverProgram;
};

// Three rows, numbered 6, 2 and 10. Rows 6 and 2 share the registry root and the defaults key, and
// differ in display name and folder names.
constexpr ProfileStrings kProfiles[] = {
    {6, u"SoftWare\\Quorvane\\Kavro FTP Server", u"SoftWare\\Quorvane\\Kavro FTP Server\\Defaults",
     u"Kavro FTP Server", u"qvfxresdll.dll", u"\\qvnFtpData", u"\\qvnFtpLogs", u"\\qvnFtpSecFiles",
     u"QVNADMINMMF", u"QVNTRAYMMF", u"QVNSERVERMMF", u"QVNSERVERDAEMON", u"qvxShutdownAll",
     u"qvxShutdownServer", u"qvxShutdownAdmin", u"qvxShutdownTray", u"qvResDll.dll",
     u"qvCryptoUtils.dll", u"qvxAdmin.exe", u"qvxTray.exe", u"qvxKavro.exe"},
    {2, u"SoftWare\\Quorvane\\Kavro FTP Server", u"SoftWare\\Quorvane\\Kavro FTP Server\\Defaults",
     u"Lathmere MFT", u"qvfxresdll.dll", u"\\qvnMFTData", u"\\qvnMFTLogs", u"\\qvnMFTSecFiles",
     u"QVNADMINMMF", u"QVNTRAYMMF", u"QVNSERVERMMF", u"QVNSERVERDAEMON", u"qvxShutdownAll",
     u"qvxShutdownServer", u"qvxShutdownAdmin", u"qvxShutdownTray", u"qvResDll.dll",
     u"qvCryptoUtils.dll", u"qvxAdmin.exe", u"qvxTray.exe", u"qvxKavro.exe"},
    {10, u"SoftWare\\Quorvane\\Parcelo", u"SoftWare\\Quorvane\\Parcelo\\Defaults", u"Lathmere Desktop",
     u"plfxresdll.dll", u"\\qvnPLData", u"\\qvnPLLogs", u"\\qvnPLSecFiles", u"PLADMINMMF", u"PLTRAYMMF",
     u"PLSERVERMMF", u"PLSERVERDAEMON", u"plShutdownAll", u"plShutdownServer", u"plShutdownAdmin",
     u"plShutdownTray", u"plResDll.dll", u"plCryptoUtils.dll", u"plAdmin.exe", u"ParceloTray.exe",
     u"qvxParceloService.exe"},
};

}  // namespace

// Selects profile 6 only, with no module or registry lookups. That is why tests can construct
// plain profiles.
fxAppConfig::fxAppConfig() { SelectProfile(6); }

fxAppConfig& fxAppConfig::Instance() {
    // A function-local static: the lambda runs once, on the first call, and the language makes
    // that initialization thread-safe. Every later call returns the same object.
    static fxAppConfig profile = [] {
        fxAppConfig p;
        p.SelectAtStartup();
        return p;
    }();
    return profile;
}

// The number is stored even when no row matches. In that case the loop finds nothing, and the
// previous strings, resource numbers and message library name stay.
void fxAppConfig::SelectProfile(std::uint32_t number) {
    m_dwProfile = number;
    for (const ProfileStrings& p : kProfiles) {
        if (p.number != number) continue;
        // Cleared first, so slots this row does not set (5 to 19, 21 and 25) end up empty instead
        // of keeping a previous profile's text.
        m_strings = {};
        m_strings[0] = p.root;
        m_strings[1] = p.defaultsKey;
        // Slots 2, 3 and 4 all receive the display name.
        m_strings[2] = m_strings[3] = m_strings[4] = p.displayName;
        // 5 to 19 (web links, their captions, the help file name) are not used by this component.
        m_strings[20] = p.resourceLibrary;
        m_strings[22] = u"relnotes.html";
        m_strings[23] = p.dataFolder;
        m_strings[24] = p.logFolder;
        // Slots 26 and 27 both receive the same folder.
        m_strings[26] = m_strings[27] = p.secureFolder;
        m_strings[28] = p.adminMemory;
        m_strings[29] = p.trayMemory;
        m_strings[30] = p.serverMemory;
        m_strings[31] = p.serverDaemon;
        m_strings[32] = p.shutdownAll;
        m_strings[33] = p.shutdownServer;
        m_strings[34] = p.shutdownAdmin;
        m_strings[35] = p.shutdownTray;
        m_strings[36] = p.messageLibrary;
        m_strings[37] = p.cryptoLibrary;
        m_strings[38] = p.adminProgram;
        m_strings[39] = p.trayProgram;
        m_strings[40] = p.serverProgram;
        // Each resource number is 100 times the profile number plus its index. Profile 6 gives 600
        // to 611, and profile 10 gives 1000 to 1011.
        for (std::size_t i = 0; i < kResourceCount; ++i) m_resources[i] = 100 * number + static_cast<std::uint32_t>(i);
        // Points the message layer at this profile's library. Because of this process-wide effect,
        // the tests set the name back afterwards.
        qvSetMessageLibraryName(m_strings[36]);
        return;
    }
}

void fxAppConfig::SelectAtStartup() {
    // Reset first, so a repeated call starts from the same state whatever was selected before.
    SelectProfile(6);

    // A message library that names "Lathmere" in its version resource selects profile 2.
    const qvString library = platform::CompanionModulePath(GetString(36));
    qvVersion version(library);
    // The check needs a non-empty path and a readable version resource. If either is missing,
    // profile 6 stays.
    if (!library.empty() && version.ReadVersionInfo() && version.GetProductName().find(u"Lathmere") != qvString::npos) SelectProfile(2);

    // The installation may name its profile in the registry.
    qvRegistry registry;
    qvString progId;
    // GetString(1) is read after any switch to profile 2, which shares profile 6's defaults key.
    // If the key or the value is missing, the current profile stays.
    if (registry.OpenKey(qvRegRoot::LocalMachine, GetString(1)) && registry.GetString(u"ProgId", progId)) {
        const std::int32_t number = qvParseInt(progId);
        // A value that parses to 0 keeps the profile chosen so far. A nonzero number with no row
        // is still stored as the profile number, while the strings stay.
        if (number != 0) SelectProfile(static_cast<std::uint32_t>(number));
    }
}

const qvString& fxAppConfig::GetString(std::size_t index) const {
    // One shared static empty string, so that an out-of-range index still gets a valid reference.
    static const qvString empty;
    return index < kStringCount ? m_strings[index] : empty;
}

std::uint32_t fxAppConfig::GetResourceNumber(std::size_t index) const {
    // Indexes of 12 or more give 0 instead of reading past the array.
    return index < kResourceCount ? m_resources[index] : 0;
}

}  // namespace qvx
