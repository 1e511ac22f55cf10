#include "platform/Text.h"

#include "platform/common/Ascii.h"

namespace qvx::platform {

// ISO-8859-1: every byte is the character of the same number, so both ways are one unit for one
// byte, done sixteen at a time.
std::string WideToAnsi(std::u16string_view text) {
    std::string out(text.size(), '\0');
    NarrowUnits(text.data(), text.size(), out.data());
    return out;
}

std::u16string AnsiToWide(std::string_view text) {
    std::u16string out;
    AnsiToWide(text, out);
    return out;
}

void AnsiToWide(std::string_view text, std::u16string& out) {
    out.clear();
    out.resize(text.size());
    WidenBytes(text.data(), text.size(), out.data());
}

}  // namespace qvx::platform
