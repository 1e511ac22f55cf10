#include "platform/ComErrorInfo.h"

namespace qvx::platform {
namespace {

// The thread's error object: only its description is kept (nothing reads the rest here).
thread_local std::optional<std::u16string> t_description;

}  // namespace

void SetComErrorInfo(REFIID, std::u16string_view, std::u16string_view description) {
    t_description = std::u16string(description);
}

void ClearComErrorInfo() { t_description.reset(); }

std::optional<std::u16string> TakeComErrorDescription() {
    std::optional<std::u16string> taken = std::move(t_description);
    t_description.reset();
    return taken;
}

}  // namespace qvx::platform
