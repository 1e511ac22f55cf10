#pragma once
// Buffered reading of lines and counted bytes from a network stream, with caps on what a peer
// can make us hold.
#include <cstddef>
#include <cstdint>
#include <string>
#include <memory>

#include "platform/NetStream.h"

namespace qvx {

class fxNetReader {
public:
    explicit fxNetReader(platform::NetStream& stream);

    // Reads one line up to LF; the LF and a CR before it are dropped. Returns 0 or a network
    // error code: FXNET_REPLY_TOO_LARGE when no LF comes within maxLen bytes, 4 (terminated)
    // when the stream ends first.
    int ReadLine(std::string& line, std::size_t maxLen);

    // Appends exactly `count` bytes to `out`, growing it as the bytes arrive (never by more than
    // what was received). Returns 0, 4 when the stream ends early, or the stream's error code.
    int ReadExact(std::size_t count, std::string& out);

    // Operating-system error number of the last failure (Windows numbering), 0 if none.
    std::uint32_t SystemError() const { return m_systemError; }

private:
    int Fill();

    platform::NetStream& m_stream;
    std::unique_ptr<char[]> m_buffer;
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
    std::uint32_t m_systemError = 0;
    static constexpr std::size_t kBufferSize = 16384;
};

}  // namespace qvx
