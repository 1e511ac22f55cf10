/*
 * Finds the leading run of 7-bit characters, widens bytes to 16-bit units and narrows units to
 * bytes, substituting '?' for units above 0xFF. Where SSE2 is compiled in, each function first
 * handles whole 16-element blocks in registers. Widening can also take a 32-element AVX2 path,
 * chosen at run time. A scalar loop then finishes whatever the vector loops left, starting from
 * the index they reached.
 */
#include "platform/common/Ascii.h"

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define QVX_HAVE_AVX2_PATH 1
#endif

namespace qvx::platform {
namespace {

// One 128-bit register holds sixteen bytes but only eight char16_t units, so the char16_t paths
// load two registers per step.
constexpr std::size_t kStep = 16;

#if defined(__SSE2__)
inline __m128i Load(const void* at) { return _mm_loadu_si128(static_cast<const __m128i*>(at)); }
inline void Store(void* at, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(at), v); }

// movemask gathers the top bit of each of the sixteen bytes, so zero means every byte is below
// 0x80.
inline bool AllAscii(const char* at) { return _mm_movemask_epi8(Load(at)) == 0; }

inline bool AllAscii(const char16_t* at) {
    // OR-ing the two halves lets one test cover all sixteen units, because a unit at or above 0x80
    // leaves a set bit in the combined lane.
    const __m128i both = _mm_or_si128(Load(at), Load(at + 8));
    // 0xFF80 keeps bits 7 to 15, which are all clear only for units below 0x80.
    const __m128i above = _mm_and_si128(both, _mm_set1_epi16(static_cast<short>(0xFF80)));
    // Each lane that compares equal to zero becomes 0xFFFF, so all eight ASCII lanes give sixteen
    // set sign bits, which is 0xFFFF.
    return _mm_movemask_epi8(_mm_cmpeq_epi16(above, _mm_setzero_si128())) == 0xFFFF;
}

// Eight units as bytes: those above 0xFF become '?'.
inline __m128i Fitted(__m128i units) {
    const __m128i high = _mm_and_si128(units, _mm_set1_epi16(static_cast<short>(0xFF00)));
    const __m128i fits = _mm_cmpeq_epi16(high, _mm_setzero_si128());
    // Lanes with a zero high byte keep their value and the others take '?': 0x00E9 stays 0x00E9,
    // while 0x20AC becomes 0x003F.
    return _mm_or_si128(_mm_and_si128(fits, units), _mm_andnot_si128(fits, _mm_set1_epi16('?')));
}
#endif

}  // namespace

std::size_t AsciiPrefix(std::string_view text) {
    std::size_t i = 0;
#if defined(__SSE2__)
    while (i + kStep <= text.size() && AllAscii(text.data() + i)) i += kStep;
#endif
    while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) ++i;
    return i;
}

std::size_t AsciiPrefix(std::u16string_view text) {
    std::size_t i = 0;
#if defined(__SSE2__)
    while (i + kStep <= text.size() && AllAscii(text.data() + i)) i += kStep;
#endif
    while (i < text.size() && text[i] < 0x80) ++i;
    return i;
}

#if defined(QVX_HAVE_AVX2_PATH)
namespace {

// Thirty-two bytes per step on processors that have AVX2 (chosen once, at the first call).
__attribute__((target("avx2"))) std::size_t WidenAvx2(const char* in, std::size_t n, char16_t* out) {
    std::size_t i = 0;
    // Works only on whole 32-byte blocks; the caller's SSE2 and scalar loops resume from the
    // returned index.
    for (; i + 32 <= n; i += 32) {
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 16));
        // cvtepu8_epi16 zero-extends sixteen bytes into sixteen 16-bit units, so byte 0xE9 becomes
        // unit 0x00E9.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_cvtepu8_epi16(low));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i + 16), _mm256_cvtepu8_epi16(high));
    }
    return i;
}

bool HasAvx2() {
    // The static is initialised once, so the processor is queried only on the first call.
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

}  // namespace
#endif

void WidenBytes(const char* in, std::size_t n, char16_t* out) {
    std::size_t i = 0;
#if defined(QVX_HAVE_AVX2_PATH)
    // Only inputs of at least 64 bytes take the AVX2 path. Its return value is the first index it
    // did not convert.
    if (n >= 64 && HasAvx2()) i = WidenAvx2(in, n, out);
#endif
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; i + kStep <= n; i += kStep) {
        const __m128i bytes = Load(in + i);
        // Interleaving with zero bytes gives each byte a zero high byte on little-endian x86:
        // unpacklo yields units 0 to 7 and unpackhi units 8 to 15.
        Store(out + i, _mm_unpacklo_epi8(bytes, zero));
        Store(out + i + 8, _mm_unpackhi_epi8(bytes, zero));
    }
#endif
    for (; i < n; ++i) out[i] = static_cast<char16_t>(static_cast<unsigned char>(in[i]));
}

void NarrowUnits(const char16_t* in, std::size_t n, char* out) {
    std::size_t i = 0;
#if defined(__SSE2__)
    // packus saturates signed 16-bit lanes to unsigned bytes; after Fitted every lane is at most
    // 0xFF, so saturation never changes a value.
    for (; i + kStep <= n; i += kStep)
        Store(out + i, _mm_packus_epi16(Fitted(Load(in + i)), Fitted(Load(in + i + 8))));
#endif
    // Gives the same result as the vector path: 0x0041 becomes 'A' and 0x4E2D becomes '?'.
    for (; i < n; ++i) out[i] = in[i] <= 0xFF ? static_cast<char>(in[i]) : '?';
}

}  // namespace qvx::platform
