#pragma once
// Value names of a server's registry key used by older releases, and moving them to the current
// names before the server's settings are loaded.
#include <array>
#include <cstddef>

#include "foundation/qvRegistry.h"

namespace qvx {

struct fxServerRename {
    const char16_t* from;
    const char16_t* to;
};

inline constexpr std::array<fxServerRename, 9> kServerLegacyRenames = {{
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

// Values larger than this stay under their old name.
inline constexpr std::size_t kMaxRenamedValueBytes = 10240;

// On the open key: each old value that exists is written under its new name with its registry
// type and bytes, then deleted. The old value stays when the new one cannot be written (a key
// open for reading only), so nothing is lost. Returns the number of values moved.
int fxMoveLegacyServerValues(qvRegistry& registry);

}  // namespace qvx
