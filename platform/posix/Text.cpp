#include "platform/Text.h"

#include "platform/common/Ascii.h"

namespace qvx::platform {

// ISO-8859-1: every byte is the character of the same number, so both ways are one unit for one
// byte, done sixteen at a time.
std::string WideToAnsi(std::u16string_view text) {
    std::string out;
    WideToAnsi(text, out);
    return out;
}

void WideToAnsi(std::u16string_view text, std::string& out) {
    out.resize(text.size());
    NarrowUnits(text.data(), text.size(), out.data());
}

std::u16string AnsiToWide(std::string_view text) {
    std::u16string out;
    AnsiToWide(text, out);
    return out;
}

// The text is resized, not cleared first: a caller that converts into the same text again (a
// reply buffer) has the room already, and only growth is zero-filled before it is overwritten.
void AnsiToWide(std::string_view text, std::u16string& out) {
    out.resize(text.size());
    WidenBytes(text.data(), text.size(), out.data());
}

}  // namespace qvx::platform
