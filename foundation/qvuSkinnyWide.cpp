/*
 * Thin wrappers hand each conversion to the platform layer: the pointer overloads turn a null
 * input into an empty text, and the two buffer variants convert the whole text first, then cut the
 * result to fit the caller's fixed buffer.
 */
#include "foundation/qvuSkinnyWide.h"

#include <algorithm>
#include <cstring>

#include "platform/Text.h"
#include "platform/Utf8.h"

namespace qvx {

std::string WideToUTF8(qvStringView text) { return platform::Utf16ToUtf8(text); }
std::string WideToUTF8(const char16_t* text) { return text ? WideToUTF8(qvStringView(text)) : std::string{}; }
qvString UTF8ToWide(std::string_view text) { return platform::Utf8ToUtf16(text); }
qvString UTF8ToWide(const char* text) { return text ? UTF8ToWide(std::string_view(text)) : qvString{}; }

std::string WideToAnsi(qvStringView text) { return platform::WideToAnsi(text); }
qvString AnsiToWide(std::string_view text) { return platform::AnsiToWide(text); }
void WideToAnsi(qvStringView text, std::string& out) { platform::WideToAnsi(text, out); }
void AnsiToWide(std::string_view text, qvString& out) { platform::AnsiToWide(text, out); }

std::string WideToSkinny(const char16_t* text, char* buffer, std::size_t size) {
    if (buffer == nullptr || size == 0) return {};
    // The whole buffer is zeroed first, so any shorter copy stays terminated and a null text
    // leaves an empty string behind.
    std::memset(buffer, 0, size);
    if (text == nullptr) return {};
    std::string converted = platform::WideToAnsi(text);
    // At most size - 1 units are kept: with size 4 and six converted bytes, three are copied and
    // the returned string holds just those three.
    converted.resize(std::min(converted.size(), size - 1));
    std::memcpy(buffer, converted.data(), converted.size());
    return converted;
}

qvString SkinnyToWide(const char* text, char16_t* buffer, std::size_t size) {
    if (buffer == nullptr || size == 0) return {};
    std::fill_n(buffer, size, u'\0');
    if (text == nullptr) return {};
    qvString converted = platform::AnsiToWide(text);
    converted.resize(std::min(converted.size(), size - 1));
    std::copy(converted.begin(), converted.end(), buffer);
    return converted;
}

}  // namespace qvx
