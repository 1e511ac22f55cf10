// Speed of the encodings on one 1 MiB input, beside OpenSSL's Base64 block functions.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "foundation/qvEncoder.h"
#include "foundation/qvTokens.h"

namespace qvx {
namespace {

// Times qvEncoder's Base64 decode and encode beside OpenSSL's EVP_DecodeBlock and EVP_EncodeBlock,
// then EncodeValue, DecodeValue and qvTokens splitting. Every benchmark reads one shared input
// that Input() builds on its first call, before any timed loop. Throughput is reported through
// SetBytes, and each Base64 decoder checks its output length on every iteration.
constexpr std::size_t kInputSize = std::size_t{1} << 20;

// 1 MiB of random bytes, and a text of as many characters made from them: mostly letters and
// digits, some punctuation and spaces, a few non-ASCII letters, "|" now and then.
struct Inputs {
    std::vector<std::uint8_t> bytes;
    std::string base64;   // the bytes in Base64, 8-bit
    qvString base64Wide;  // the same, UTF-16
    qvString text;
    qvString encodedText;  // EncodeValue(text)

    Inputs() : bytes(kInputSize) {
        // A fixed seed gives the same bytes, and so the same texts, on every run, so results stay
        // comparable; the cast keeps the low 8 bits of each draw.
        std::mt19937 random(1);
        for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
        // Four characters per started group of three bytes, plus the NUL that EVP_EncodeBlock
        // writes: (1048576 + 2) / 3 = 349526 groups, 1398104 characters, 1398105 in all.
        base64.resize(4 * ((kInputSize + 2) / 3) + 1);
        const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()),
                                            bytes.data(), static_cast<int>(bytes.size()));
        // The returned count leaves out the NUL, so this trims the terminator.
        base64.resize(static_cast<std::size_t>(written));
        base64Wide.assign(base64.begin(), base64.end());
        constexpr char16_t kChars[] =
            u"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
            u"       ..,-_/:\u00E9\u00FC\u00DF\u6771|";
        // The minus one drops the literal's terminating NUL; the repeated spaces make a space
        // likelier than any single letter.
        constexpr std::size_t kCount = sizeof(kChars) / sizeof(kChars[0]) - 1;
        text.resize(kInputSize);
        for (std::size_t i = 0; i < kInputSize; ++i) text[i] = kChars[bytes[i] % kCount];
        qvEncoder encoder;
        // Encoded once here, so the DecodeValue benchmark times decoding only.
        encodedText = encoder.EncodeValue(text);
    }
};

void SetBytes(benchmark::State& state, std::size_t perIteration) {
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(perIteration));
}

const Inputs& Input() {
    static const Inputs inputs;
    return inputs;
}

void Base64Decode_qvEncoder(benchmark::State& state) {
    const Inputs& in = Input();
    qvEncoder encoder;
    for (auto _ : state) {
        std::size_t length = 0;
        benchmark::DoNotOptimize(encoder.Base64Decode(in.base64Wide, length));
        if (length != kInputSize) state.SkipWithError("wrong length");
    }
    SetBytes(state, kInputSize);
}
BENCHMARK(Base64Decode_qvEncoder);

void Base64Decode_OpenSSL(benchmark::State& state) {
    const Inputs& in = Input();
    // EVP_DecodeBlock counts fill characters as data: 1398104 / 4 * 3 = 1048578 bytes, two more
    // than the input. That is why this buffer has spare room and why the check below tests a lower
    // bound.
    std::vector<unsigned char> out(kInputSize + 3);
    for (auto _ : state) {
        const int n =
            EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(in.base64.data()),
                            static_cast<int>(in.base64.size()));
        benchmark::DoNotOptimize(out.data());
        if (n < static_cast<int>(kInputSize)) state.SkipWithError("wrong length");
    }
    SetBytes(state, kInputSize);
}
BENCHMARK(Base64Decode_OpenSSL);

void Base64Encode_qvEncoder(benchmark::State& state) {
    const Inputs& in = Input();
    qvEncoder encoder;
    for (auto _ : state)
        benchmark::DoNotOptimize(encoder.Base64Encode(in.bytes.data(), in.bytes.size()).data());
    SetBytes(state, kInputSize);
}
BENCHMARK(Base64Encode_qvEncoder);

void Base64Encode_OpenSSL(benchmark::State& state) {
    const Inputs& in = Input();
    std::vector<unsigned char> out(in.base64.size() + 1);
    for (auto _ : state) {
        EVP_EncodeBlock(out.data(), in.bytes.data(), static_cast<int>(in.bytes.size()));
        benchmark::DoNotOptimize(out.data());
    }
    SetBytes(state, kInputSize);
}
BENCHMARK(Base64Encode_OpenSSL);

// The text benchmarks count characters of their input as bytes.
void EncodeValue(benchmark::State& state) {
    const Inputs& in = Input();
    qvEncoder encoder;
    for (auto _ : state) benchmark::DoNotOptimize(encoder.EncodeValue(in.text).data());
    SetBytes(state, in.text.size());
}
BENCHMARK(EncodeValue);

void DecodeValue(benchmark::State& state) {
    const Inputs& in = Input();
    qvEncoder encoder;
    for (auto _ : state) benchmark::DoNotOptimize(encoder.DecodeValue(in.encodedText).data());
    // The rate counts encoded characters, which outnumber those of the plain text.
    SetBytes(state, in.encodedText.size());
}
BENCHMARK(DecodeValue);

void TokensSplit(benchmark::State& state) {
    const Inputs& in = Input();
    // "|" is one of the characters the text is built from, so Split finds many separators.
    qvTokens tokens(u"|");
    for (auto _ : state) benchmark::DoNotOptimize(tokens.Split(in.text));
    // The token count of the last Split, shown beside the timing.
    state.counters["tokens"] = static_cast<double>(tokens.GetCount());
    SetBytes(state, in.text.size());
}
BENCHMARK(TokensSplit);

}  // namespace
}  // namespace qvx
