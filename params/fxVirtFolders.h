#pragma once
// The virtual folders of a server, group or user (document "VirtFolders", registry subkey
// "Folders"). Each entry is two paths separated by "|": the virtual folder and the directory it
// stands for.
#include "params/fxPathEntries.h"

namespace qvx {

class fxVirtFolders : public fxPathEntries {
public:
    explicit fxVirtFolders(std::uint32_t level = 0);

    // True when some entry has both paths equal to those of `entry` ("virtual|directory"), each
    // compared with a trailing backslash ensured and ASCII case ignored.
    bool Contains(qvStringView entry);
};

}  // namespace qvx
