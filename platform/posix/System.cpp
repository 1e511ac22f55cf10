#include "platform/System.h"

#include <time.h>

#include <mutex>

namespace qvx::platform {

std::u16string WindowsDirectory() { return u"C:\\Windows"; }

std::int32_t TimeZoneBiasMinutes() {
    // tzset rewrites the zone globals that are read after it: one thread at a time.
    static std::mutex zoneLock;
    std::lock_guard<std::mutex> lock(zoneLock);
    tzset();  // reads TZ again, so a change of the environment is seen
    return static_cast<std::int32_t>(timezone / 60);
}

}  // namespace qvx::platform
