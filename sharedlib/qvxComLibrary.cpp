// The shared library's own part. Its exported functions come from the layers it takes whole
// (see CMakeLists.txt); the version script qvxCom.map decides what is visible.
#include "adminapi/qvxAdminApi.h"
