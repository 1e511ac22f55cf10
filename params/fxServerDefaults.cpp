/*
 * Process-wide installation settings. The constructor sets the registry path from the profile and
 * defines six keys; LoadDefaultsEx later overwrites them from HKEY_LOCAL_MACHINE under that path.
 */
#include "params/fxServerDefaults.h"

#include "foundation/qvRegistry.h"
#include "parambase/fxAppConfig.h"
#include "platform/Module.h"

namespace qvx {
namespace {

// The keys in load order.
constexpr const char16_t* kKeys[] = {u"Admin",         u"Daemon",           u"RunTrayApp",
                                     u"HtmlDirectory", u"DownloadDirectory", u"FirstRun"};

// The executable directory, the platform separator, then the profile string at the given index.
qvString ProgramPath(std::size_t profileString) {
    return platform::ExecutableDirectory() + platform::PathSeparator() +
           fxAppConfig::Instance().GetString(profileString);
}

}  // namespace

fxServerDefaults& fxServerDefaults::Instance() {
    // Created on the heap and never deleted, so it is not destroyed at process exit.
    static fxServerDefaults* defaults = new fxServerDefaults;  // lives as long as the process
    return *defaults;
}

fxServerDefaults::fxServerDefaults() : qvBaseSettings(nullptr, false) {
    SetRegistryPath(fxAppConfig::Instance().GetString(1));
    SetDefaults();
}

void fxServerDefaults::SetDefaults() {
    qvAutoLock lock(m_csErrorHandler);
    QVSetError(0, 0);
    AddString(u"Admin", ProgramPath(38), std::nullopt);
    AddString(u"Daemon", ProgramPath(40), std::nullopt);
    AddSigned(u"RunTrayApp", 1, 1);
    AddString(u"HtmlDirectory", u"", std::nullopt);
    AddString(u"DownloadDirectory", u"", std::nullopt);
    AddSigned(u"FirstRun", 0, 0);
}

std::uint32_t fxServerDefaults::LoadDefaultsEx() {
    return ErrorOperation([&] {
        const qvString path = GetRegistryPath();
        qvRegistry registry;
        // Creating is tried first and opening is the fallback. If neither works, nothing is
        // loaded.
        if (!registry.CreateKey(qvRegRoot::LocalMachine, path)) registry.OpenKey(qvRegRoot::LocalMachine, path);
        if (registry.IsOpen()) {
            // Only the keys listed in kKeys are read, in that order.
            for (const char16_t* key : kKeys) LoadParam(registry, key);
            registry.CloseKey();
        }
        if (QVGetLastError() != 0)
            QVLog1(u"fxServerDefaults::LoadDefaultsEx(%s) failed, error: %s", path, QVGetErrorText());
    });
}

}  // namespace qvx
