/*
 * Maps a method's result code to a qvxadm exit status; any code not listed gives kExitFailed.
 */
#include "tools/admExit.h"

namespace qvx::adm {

admExitStatus ExitStatusForCode(long code) {
    // Masking to 32 bits lets a negative long with the same bits match the unsigned case
    // 0x8007000E.
    switch (static_cast<unsigned long>(code) & 0xFFFFFFFFul) {
        case 0: return kExitOk;
        case 1000:
        case 1304: return kExitConnection;
        case 5001: return kExitNotFound;
        case 5002: return kExitExists;
        case 0x8007000Eul: return kExitInternal;
        default: return kExitFailed;
    }
}

}  // namespace qvx::adm
