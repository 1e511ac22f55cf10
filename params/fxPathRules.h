#pragma once
// Path and file-name rules shared by the settings classes: the usable-path test, joining path
// components, trailing backslashes, and wildcard patterns of file names.
#include "foundation/qvText.h"

namespace qvx {

// True for a path that stands on its own: a drive path ("C:\..." or "C:/...") or a UNC path
// ("\\server\..."). Relative paths and bare names are not usable; they are resolved against a
// base directory by the caller.
bool fxIsUsablePath(qvStringView path);

// Appends a backslash unless the text is empty or already ends in one.
qvString& fxEnsureTrailingBackslash(qvString& path);

// `base` and `component` with exactly one backslash between them (an empty base gives the
// component as it stands).
qvString fxJoinPath(qvStringView base, qvStringView component);

// A name (a server's or a user's) as one path component: separators and drive colons become "_",
// and a name of dots alone becomes as many "_", so no name reaches outside the folder it is
// joined to.
qvString fxPathComponent(qvStringView name);

// True when `name` matches `pattern`, in which "*" stands for any run of characters (also none)
// and "?" for exactly one; letters are compared without regard to ASCII case, as Windows compares
// file names. Runs in time proportional to the product of the lengths at worst.
bool fxMatchesWildcard(qvStringView pattern, qvStringView name);

}  // namespace qvx
