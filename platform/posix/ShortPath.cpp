#include "platform/Odbc.h"

namespace qvx::platform {

// POSIX file systems have no short names.
std::u16string ShortPathName(const std::u16string& path) { return path; }

}  // namespace qvx::platform
