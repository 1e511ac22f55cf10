#pragma once
// Path forms for the Windows file calls: the long-path ("\\?\") rewrite and the root of a drive
// or share.
#include <cstddef>

#include "foundation/qvText.h"

namespace qvx {

// Paths longer than this many characters are rewritten for long-path access.
inline constexpr std::size_t kLongPathThreshold = 229;

// A path longer than 229 characters in the long-path form: a drive path (a letter, ":" and at
// least one more character) gets the prefix "\\?\"; a network path ("\\server\...") has its
// leading "\\" replaced by "\\?\UNC\"; then every "\.\" becomes "\" (until none is left).
// Shorter paths, relative paths and paths already in the "\\?\" or "\\.\" form stay unchanged.
qvString qvMakeLongPath(qvStringView path);

// "%C:\" of a drive letter.
qvString qvDriveRoot(char16_t letter);
// "\\%s\%s\" of a server and share.
qvString qvShareRoot(qvStringView server, qvStringView share);
// The drive root or share root of an absolute path; empty for any other path.
qvString qvPathRoot(qvStringView path);

}  // namespace qvx
