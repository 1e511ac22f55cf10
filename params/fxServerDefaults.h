#pragma once
// The installation-wide settings kept under the product profile's defaults key: where the
// administration and server programs are, two web folders and two start-up switches.
#include <cstdint>

#include "database/qvBaseSettings.h"

namespace qvx {

class fxServerDefaults : public qvBaseSettings {
public:
    // The process-wide instance, made with its defaults on first use.
    static fxServerDefaults& Instance();

    // The keys with their defaults; the registry path is the profile's defaults key.
    fxServerDefaults();

    // Error := 0, then the defaults of the key table.
    void SetDefaults() override;
    // Creates (or else opens) HKEY_LOCAL_MACHINE\<registry path> and loads every key from it.
    // Returns the error code; a failure is logged with the error report.
    std::uint32_t LoadDefaultsEx();

    void SetAdmin(qvStringView path) { SetValue(u"Admin", path); }
    qvString GetDaemon() { return GetValue(u"Daemon", nullptr); }
    void SetDaemon(qvStringView path) { SetValue(u"Daemon", path); }
    void SetHtmlDirectory(qvStringView path) { SetValue(u"HtmlDirectory", path); }
    void SetDownloadDirectory(qvStringView path) { SetValue(u"DownloadDirectory", path); }
    void SetRunTrayApp(std::int32_t run) { SetSigned(u"RunTrayApp", run); }
    void SetFirstRun(std::int32_t first) { SetSigned(u"FirstRun", first); }
};

}  // namespace qvx
