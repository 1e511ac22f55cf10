#pragma once
// The server keys' part of a server's XML and registry forms: writing and reading the 180 keys in
// table order, finding the embedded sections ("FXUA", "FXShared", "FXCluster"), opening a
// server's registry key and loading the keys from it after moving older value names.
#include <cstdint>
#include <span>

#include "foundation/qvRegistry.h"
#include "foundation/qvXMLElement.h"
#include "parambase/qvBaseParamList.h"

namespace qvx {

// The sections that travel inside a server's XML form.
inline constexpr char16_t kAuthSectionTag[] = u"FXUA";
inline constexpr char16_t kSharedSectionTag[] = u"FXShared";
inline constexpr char16_t kClusterSectionTag[] = u"FXCluster";

// Appends "<key>encoded value</key>" for each server key in table order (also for an empty
// value; nothing for a key the list lacks).
void fxAppendServerKeysXML(qvBaseParamList& list, qvString& out);

// For each server key in table order, the first element of that name (ASCII case ignored) in
// `root`'s subtree, depth-first, gives SetValue(key, decoded text). The embedded sections are not
// searched, so a key of another section is never taken for a server key. Returns the number of
// keys found.
int fxReadServerKeysXML(qvBaseParamList& list, qvXMLElement& root);

// The same two forms for any table of keys (the group and user lists' own keys).
void fxAppendKeysXML(qvBaseParamList& list, std::span<const qvString> names, qvString& out);
int fxReadKeysXML(qvBaseParamList& list, qvXMLElement& root, std::span<const qvString> names);


// `registryPath` joined with "\Servers\<id>".
qvString fxServerRegistryPath(qvStringView registryPath, std::uint32_t serverId);

// Opens the settings key `path` under HKEY_LOCAL_MACHINE (it must exist: else error 1100 with the
// registry status as sub-error) and then creates-or-opens it for writing (failure: 1101), on
// `registry`. The error is set on `list` and returned.
std::uint32_t fxOpenSettingsKey(qvBaseParamList& list, qvRegistry& registry, qvStringView path);
// The same for the server's key.
std::uint32_t fxOpenServerKey(qvBaseParamList& list, qvRegistry& registry, qvStringView registryPath,
                              std::uint32_t serverId);

// Moves the older value names of the open key to the current ones, then loads the 180 keys from
// it. Returns the list's error.
std::uint32_t fxLoadServerKeys(qvBaseParamList& list, qvRegistry& registry);

}  // namespace qvx
