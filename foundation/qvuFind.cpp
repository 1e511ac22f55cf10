#include "foundation/qvuFind.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace qvx {
namespace {

constexpr std::size_t kMaxVectorSet = 4;

#if defined(__GNUC__)
static_assert(std::endian::native == std::endian::little, "lane 0 is the low bits of a half");

// Eight UTF-16 units in one 128-bit register (SSE2 on x86-64, NEON on ARM).
using Units = std::uint16_t __attribute__((vector_size(16)));
constexpr std::size_t kLanes = 8;

// The lanes of `block` that hold one of the `count` characters of `splats`, as a bit mask with
// 16 bits per lane, in two halves.
struct Hits {
    std::uint64_t low;
    std::uint64_t high;
};

inline Units Hit(const char16_t* at, const Units* splats, std::size_t count) {
    Units block;
    std::memcpy(&block, at, sizeof block);
    Units hit = block == splats[0];
    for (std::size_t k = 1; k < count; ++k) hit |= block == splats[k];
    return hit;
}

inline Hits Halves(Units hit) {
    Hits h;
    std::memcpy(&h, &hit, sizeof h);
    return h;
}

// The first lane of eight, starting at `at`, that holds one of the set, or kLanes.
inline std::size_t FirstHit(const char16_t* at, const Units* splats, std::size_t count) {
    const Hits h = Halves(Hit(at, splats, count));
    if (h.low != 0) return static_cast<std::size_t>(__builtin_ctzll(h.low)) / 16;
    if (h.high != 0) return 4 + static_cast<std::size_t>(__builtin_ctzll(h.high)) / 16;
    return kLanes;
}

std::size_t FindVector(qvStringView text, qvStringView set, std::size_t from) {
    Units splats[kMaxVectorSet];
    for (std::size_t k = 0; k < set.size(); ++k) {
        const auto c = static_cast<std::uint16_t>(set[k]);
        splats[k] = Units{c, c, c, c, c, c, c, c};
    }
    const std::size_t count = set.size();
    const char16_t* const data = text.data();
    const std::size_t size = text.size();
    std::size_t i = from;
    // Long stretches without a separator: four blocks (64 bytes) tested together per step.
    for (; i + 4 * kLanes <= size; i += 4 * kLanes) {
        const Units any = Hit(data + i, splats, count) | Hit(data + i + kLanes, splats, count) |
                          Hit(data + i + 2 * kLanes, splats, count) |
                          Hit(data + i + 3 * kLanes, splats, count);
        const Hits h = Halves(any);
        if ((h.low | h.high) != 0) break;
    }
    for (; i + kLanes <= size; i += kLanes)
        if (const std::size_t lane = FirstHit(data + i, splats, count); lane < kLanes) return i + lane;
    for (; i < size; ++i)
        if (set.find(data[i]) != qvStringView::npos) return i;
    return qvStringView::npos;
}
#endif

#if defined(__GLIBC__)
// One separator whose low byte is not 0: that byte is found with the C library's memchr, which
// reads as fast as memory goes; a hit counts when it is the low byte of a unit (an even offset,
// little-endian) whose high byte matches too. Other hits (a high byte, or a unit that only shares
// the low byte) are rare in text and are stepped over.
std::size_t FindUnit(qvStringView text, char16_t c, std::size_t from) {
    const auto low = static_cast<unsigned char>(c & 0xFF);
    const auto high = static_cast<unsigned char>(c >> 8);
    const auto* const bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size() * 2;
    for (std::size_t at = from * 2; at < size;) {
        const void* hit = std::memchr(bytes + at, low, size - at);
        if (hit == nullptr) break;
        const auto offset = static_cast<std::size_t>(static_cast<const unsigned char*>(hit) - bytes);
        if (offset % 2 == 0 && bytes[offset + 1] == high) return offset / 2;
        at = offset + 1;
    }
    return qvStringView::npos;
}
#endif

}  // namespace

std::size_t qvFindAnyOf(qvStringView text, qvStringView set, std::size_t from) {
    if (from >= text.size() || set.empty()) return qvStringView::npos;
#if defined(__GNUC__)
#if defined(__GLIBC__)
    if (set.size() == 1 && (set[0] & 0xFF) != 0) {
        // Fields are often short: the next few units are tested here, and memchr (which costs a
        // call) takes over only for a longer stretch.
        const std::size_t near = std::min(text.size(), from + 4 * kLanes);
        if (const std::size_t at = FindVector(text.substr(0, near), set, from);
            at != qvStringView::npos || near == text.size())
            return at;
        return FindUnit(text, set[0], near);
    }
#endif
    if (set.size() <= kMaxVectorSet) return FindVector(text, set, from);
#endif
    return text.find_first_of(set, from);
}

}  // namespace qvx
