/*
 * Fixed lists of keys per kind of object, each with the value a new object starts with; the
 * server's keys have none, so import always sets them.
 */
#include "tools/admKeys.h"

#include <array>

namespace qvx::adm {

namespace {

constexpr std::array kServerKeys{
    admKey{"ServerDesc", std::nullopt},  admKey{"Host", std::nullopt},
    admKey{"Port", std::nullopt},        admKey{"BaseDataDir", std::nullopt},
    admKey{"RunAtStartup", std::nullopt}, admKey{"SessionTimeout", std::nullopt},
};

// With "0" here, a new group's HomeDirEnabled is written only when the document holds a value
// other than "0".
constexpr std::array kGroupKeys{
    admKey{"HomeDirEnabled", "0"},
    admKey{"HomeDir", ""},
    admKey{"AlwaysAllowLogin", "0"},
};

constexpr std::array kUserKeys{
    admKey{"FullName", ""},       admKey{"EmailAddress", ""},  admKey{"Enabled", "2"},
    admKey{"HomeDir", ""},        admKey{"HomeDirInherit", "1"}, admKey{"AlwaysAllowLogin", "2"},
};

}  // namespace

std::span<const admKey> ServerKeys() { return kServerKeys; }
std::span<const admKey> GroupKeys() { return kGroupKeys; }
std::span<const admKey> UserKeys() { return kUserKeys; }

}  // namespace qvx::adm
