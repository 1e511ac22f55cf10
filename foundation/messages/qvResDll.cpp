// The message library outside Windows: the same texts as the Windows STRINGTABLE, reached through
// one exported function with LoadStringW's contract.
#include <algorithm>
#include <cstdint>
#include <iterator>

namespace {

struct Message {
    std::uint32_t number;
    const char16_t* text;
};

constexpr Message kMessages[] = {
#include "qvMessages.inc"
};

constexpr std::size_t Length(const char16_t* text) {
    std::size_t n = 0;
    while (text[n] != u'\0') ++n;
    return n;
}

}  // namespace

// Copies message `id` into `buffer` (at most size - 1 characters, then a terminator) and returns
// the number of characters copied; 0 when there is no such message.
extern "C" __attribute__((visibility("default"))) int qvxLoadString(unsigned id, char16_t* buffer,
                                                                     int size) {
    if (buffer == nullptr || size <= 0) return 0;
    buffer[0] = u'\0';
    const auto* it = std::find_if(std::begin(kMessages), std::end(kMessages),
                                  [id](const Message& m) { return m.number == id; });
    if (it == std::end(kMessages)) return 0;
    const std::size_t n = std::min(Length(it->text), static_cast<std::size_t>(size) - 1);
    std::copy_n(it->text, n, buffer);
    buffer[n] = u'\0';
    return static_cast<int>(n);
}
