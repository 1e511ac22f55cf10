#pragma once
// The settings that export writes and import applies, per kind of object. The automation object
// reads and writes one key per call, so the document carries a chosen set of keys rather than
// every key of the settings model: the ones an administrator sets by hand.
#include <optional>
#include <span>
#include <string_view>

namespace qvx::adm {

struct admKey {
    std::string_view name;
    // The value a newly created object has; import sets a key of a new object only when the
    // document holds another value. None: always set (the value depends on the installation).
    std::optional<std::string_view> creationDefault;
};

std::span<const admKey> ServerKeys();
std::span<const admKey> GroupKeys();
std::span<const admKey> UserKeys();

}  // namespace qvx::adm
