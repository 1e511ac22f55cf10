#pragma once
// Buffered reading of lines and counted bytes from a network stream, with caps on what a peer
// can make us hold.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/NetStream.h"

namespace qvx {

class fxNetReader {
public:
    // The most buffer Restart keeps for the next connection.
    static constexpr std::size_t kKeptSize = 1024 * 1024;

    explicit fxNetReader(platform::NetStream& stream);

    // Reads one line up to LF; the LF and a CR before it are dropped. Returns 0 or a network
    // error code: FXNET_REPLY_TOO_LARGE when no LF comes within maxLen bytes, 4 (terminated)
    // when the stream ends first.
    int ReadLine(std::string& line, std::size_t maxLen);

    // Reads exactly `count` bytes into the reader's own buffer and hands them out as one piece,
    // valid until the next read: the bytes are received straight into the place they are read
    // from, with no copy. The buffer grows as the bytes arrive (never to more than twice what was
    // received, or its first size), whatever `count` promises. Returns 0, 4 when the stream ends
    // early, or the stream's error code.
    int ReadView(std::size_t count, std::string_view& bytes);

    // Appends exactly `count` bytes to `out`, as ReadView reads them.
    int ReadExact(std::size_t count, std::string& out);

    // Forgets what is buffered, for the next connection of the stream. The buffer is kept for it
    // (so that a reader that lives as long as its stream allocates nothing per reply), unless a
    // large reply grew it beyond kKeptSize: then it goes back to its first size.
    void Restart();

    // Operating-system error number of the last failure (Windows numbering), 0 if none.
    std::uint32_t SystemError() const { return m_systemError; }

private:
    // Receives more bytes after those buffered, making room first (moving the unread bytes to
    // the front, or growing the buffer towards `want` unread bytes).
    int Fill(std::size_t want);

    platform::NetStream& m_stream;
    std::unique_ptr<char[]> m_buffer;
    std::size_t m_capacity = 0;
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
    std::uint32_t m_systemError = 0;
    // A whole settings reply fits the first buffer, so it arrives in one or two receives.
    static constexpr std::size_t kBufferSize = 65536;
};

}  // namespace qvx
