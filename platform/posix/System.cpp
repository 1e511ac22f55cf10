#include "platform/System.h"

#include <time.h>

namespace qvx::platform {

std::u16string WindowsDirectory() { return u"C:\\Windows"; }

std::int32_t TimeZoneBiasMinutes() {
    tzset();  // reads TZ again, so a change of the environment is seen
    return static_cast<std::int32_t>(timezone / 60);
}

}  // namespace qvx::platform
