/*
 * Implements the buffered reader. One heap buffer holds an unread window from m_begin to m_end.
 * Fill receives new bytes after that window, making room first. ReadLine scans the window for LF.
 * ReadView hands out a slice of the window in place, and ReadExact copies such a slice. Restart
 * empties the window between connections.
 */
#include "transport/fxNetReader.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "transport/fxNetErrors.h"

namespace qvx {

fxNetReader::fxNetReader(platform::NetStream& stream)
    : m_stream(stream),
      m_buffer(std::make_unique_for_overwrite<char[]>(kBufferSize)),
      m_capacity(kBufferSize) {}

int fxNetReader::Fill(std::size_t want) {
    // When everything has been consumed, the window jumps back to the front. The next receive then
    // gets the whole buffer without a memmove.
    if (m_begin == m_end) m_begin = m_end = 0;
    // Room is made only when nothing is free after m_end. Consumed bytes at the front are
    // reclaimed by sliding the unread bytes down.
    if (m_end == m_capacity) {
        const std::size_t unread = m_end - m_begin;
        if (m_begin > 0) {
            std::memmove(m_buffer.get(), m_buffer.get() + m_begin, unread);
        } else {
            // Full of unread bytes: at most double, and never beyond what is wanted.
            const std::size_t grown = std::max(unread + 1, std::min(want, 2 * m_capacity));
            auto bigger = std::make_unique_for_overwrite<char[]>(grown);
            std::memcpy(bigger.get(), m_buffer.get(), unread);
            m_buffer = std::move(bigger);
            m_capacity = grown;
        }
        m_begin = 0;
        m_end = unread;
    }
    std::size_t got = 0;
    platform::NetError e =
        m_stream.Receive(std::span<char>(m_buffer.get() + m_end, m_capacity - m_end), got);
    if (e != platform::NetError::None) {
        m_systemError = m_stream.SystemError();
        return fxNetCode(e);
    }
    // A receive of zero bytes means the peer closed. It is reported as Terminated so that an early
    // end fails the read.
    if (got == 0) return fxNetCode(platform::NetError::Terminated);
    m_end += got;
    return 0;
}

int fxNetReader::ReadLine(std::string& line, std::size_t maxLen) {
    line.clear();
    for (;;) {
        // ReadLine asks Fill only when the window is empty. The window is then reset to the front,
        // so lines never grow the buffer.
        if (m_begin == m_end)
            if (int e = Fill(kBufferSize)) return e;
        const char* first = m_buffer.get() + m_begin;
        const char* last = m_buffer.get() + m_end;
        const char* lf = std::find(first, last, '\n');
        const std::size_t take = static_cast<std::size_t>(lf - first);
        // The limit is checked before appending, so the line never exceeds maxLen. A CR before the
        // LF counts toward it.
        if (line.size() + take > maxLen) return FXNET_REPLY_TOO_LARGE;
        line.append(first, take);
        if (lf != last) {
            m_begin += take + 1;
            // Only the one CR right before the LF is dropped. A CR elsewhere stays in the line for
            // the header checks to see.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return 0;
        }
        // No LF is in the window yet. Its bytes are taken, and the loop refills from the front.
        m_begin = m_end;
    }
}

int fxNetReader::ReadView(std::size_t count, std::string_view& bytes) {
    bytes = {};
    // Receives may deliver any part of what is asked, so Fill runs until count bytes are unread.
    while (m_end - m_begin < count)
        if (int e = Fill(count)) return e;
    // The view points into m_buffer. The next Fill may slide or replace that buffer, so the view
    // must not outlive the next read.
    bytes = std::string_view(m_buffer.get() + m_begin, count);
    m_begin += count;
    return 0;
}

void fxNetReader::Restart() {
    m_begin = m_end = 0;
    m_systemError = 0;
    if (m_capacity > kKeptSize) {
        // The large buffer is freed before the small one is allocated, so the two are never held
        // at once.
        m_buffer.reset();
        m_buffer = std::make_unique_for_overwrite<char[]>(kBufferSize);
        m_capacity = kBufferSize;
    }
}

int fxNetReader::ReadExact(std::size_t count, std::string& out) {
    std::string_view bytes;
    if (int e = ReadView(count, bytes)) return e;
    // The bytes are appended, not assigned. Whatever out held already is kept.
    out.append(bytes);
    return 0;
}

}  // namespace qvx
