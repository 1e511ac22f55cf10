#pragma once
// The module's lock count: every live object and every LockServer(TRUE) of the class factory holds
// one; the module may unload only at 0. Changed atomically.
#include <cstdint>

namespace qvx {

class qvxModuleLock {
public:
    static std::int32_t Lock();    // the count after the change
    static std::int32_t Unlock();  // the count after the change
    static std::int32_t Count();
};

}  // namespace qvx
