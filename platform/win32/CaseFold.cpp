#include "platform/CaseFold.h"

#include <windows.h>

#include <climits>

namespace qvx::platform {

std::u16string ToUpperCase(std::u16string_view text) {
    std::u16string out(text);
    if (out.empty() || out.size() > static_cast<std::size_t>(INT_MAX)) return out;
    // LCMAP_UPPERCASE maps each character to one character: the output has the input's length.
    const int n = static_cast<int>(out.size());
    const int written = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE,
                                      reinterpret_cast<LPCWSTR>(text.data()), n,
                                      reinterpret_cast<LPWSTR>(out.data()), n, nullptr, nullptr, 0);
    if (written == n) return out;
    // Should the call fail, the older per-character mapping does the same work in place.
    out.assign(text);
    CharUpperBuffW(reinterpret_cast<LPWSTR>(out.data()), static_cast<DWORD>(out.size()));
    return out;
}

}  // namespace qvx::platform
