#pragma once
// Key tables of the settings lists whose defaults depend on the list's level: a server list
// (level 1) takes the server column, a group or user list the other one, in which "inherit"
// stands for the inherit value the defaults procedure is given.
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "parambase/qvBaseParamList.h"

namespace qvx {

enum class fxKeyKind : std::uint8_t {
    ServerId,  // unsigned number holding the server id at every level
    Number,    // signed number
    Text,
    Binary,    // base64 text of bytes
    Message,   // text of the message library, numbered by serverNumber, at every level
};

// In the group and user column: the inherit value given to the defaults procedure.
inline constexpr std::int32_t kInherit = std::numeric_limits<std::int32_t>::min();

struct fxKeyDef {
    const char16_t* name;
    fxKeyKind kind;
    std::int32_t serverNumber = 0;
    std::int32_t otherNumber = 0;
    const char16_t* serverText = u"";
    const char16_t* otherText = u"";
    bool allowEmpty = true;
};

// Defines every key of the table on `list` with the defaults of its level. Returns the list's
// error code.
std::uint32_t fxDefineKeys(qvBaseParamList& list, std::span<const fxKeyDef> keys, std::uint32_t serverId,
                           std::int32_t inheritValue);

// The names of a table in its order (for registry loading, saving and copying).
std::vector<qvString> fxKeyNames(std::span<const fxKeyDef> keys);

}  // namespace qvx
