#pragma once
// Value names of a server's registry key used by older releases, and moving them to the current
// names before the server's settings are loaded.
#include <array>
#include <cstddef>

#include "params/fxRegistryRename.h"

namespace qvx {

inline constexpr std::array<fxValueRename, 9> kServerLegacyRenames = {{
    {u"SSLExplicit", u"FtpsExplicit"},
    {u"SSLImplicit", u"FtpsImplicit"},
    {u"SSLImplicitPort", u"FtpsImplicitPort"},
    {u"SSLCanCCC", u"FtpsCanCCC"},
    {u"SSLBannerMsg", u"FtpsBannerMsg"},
    {u"SSLDisabledMsg", u"FtpsDisabledMsg"},
    {u"SSLProtoVer", u"FtpsProtoVer"},
    {u"SSLRequireCerts", u"FtpsRequireCerts"},
    {u"FtpsDisableWeakEncryption", u"SSLDisableWeakEncryption"},
}};

// On the open key: each old value that exists is moved to its new name (fxMoveRegistryValues:
// the old value stays when the new one cannot be written). Returns the number of values moved.
int fxMoveLegacyServerValues(qvRegistry& registry);

}  // namespace qvx
