#pragma once
// The directory access rights of a server, group or user (document "DirAccess", registry subkey
// "Access"). Each entry is "path|rights": a directory path ending in a backslash and a rights
// string read by position (see HasRight).
#include "params/fxPathEntries.h"

namespace qvx {

// Positions of the rights string and the letter that grants each.
enum fxAccessRight : std::size_t {
    FXRIGHT_READ = 0,         // R
    FXRIGHT_WRITE = 1,        // W
    FXRIGHT_APPEND = 2,       // A
    FXRIGHT_DELETE = 3,       // D
    FXRIGHT_NEW_DIR = 4,      // N
    FXRIGHT_MODIFY = 5,       // M
    FXRIGHT_REMOVE_DIR = 6,   // R
    FXRIGHT_LIST = 7,         // L
    FXRIGHT_INHERIT = 8,      // I
};

class fxAccessParams : public fxPathEntries {
public:
    static constexpr char16_t kRightLetters[] = u"RWADNMRLI";
    static constexpr std::size_t kRightCount = 9;

    explicit fxAccessParams(std::uint32_t level = 1);

    // True when the letter of `position` stands at that position of `rights`, the string being
    // filled on the right with "-" (so "RW" grants read and write only). Letters are matched as
    // written (upper case).
    static bool HasRight(qvStringView rights, std::size_t position);

    // The rights string of the entry whose directory is the longest leading part of `path`
    // (ASCII case ignored; `path` is taken as a directory). False, `rights` unchanged, when no
    // entry covers the path.
    bool GetRights(qvStringView path, qvString& rights);
};

}  // namespace qvx
