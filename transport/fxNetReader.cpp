#include "transport/fxNetReader.h"

#include <algorithm>
#include <span>

#include "transport/fxNetErrors.h"

namespace qvx {

fxNetReader::fxNetReader(platform::NetStream& stream)
    : m_stream(stream), m_buffer(std::make_unique_for_overwrite<char[]>(kBufferSize)) {}

int fxNetReader::Fill() {
    m_begin = m_end = 0;
    std::size_t got = 0;
    platform::NetError e = m_stream.Receive(std::span<char>(m_buffer.get(), kBufferSize), got);
    if (e != platform::NetError::None) {
        m_systemError = m_stream.SystemError();
        return fxNetCode(e);
    }
    if (got == 0) return fxNetCode(platform::NetError::Terminated);
    m_end = got;
    return 0;
}

int fxNetReader::ReadLine(std::string& line, std::size_t maxLen) {
    line.clear();
    for (;;) {
        if (m_begin == m_end)
            if (int e = Fill()) return e;
        const char* first = m_buffer.get() + m_begin;
        const char* last = m_buffer.get() + m_end;
        const char* lf = std::find(first, last, '\n');
        const std::size_t take = static_cast<std::size_t>(lf - first);
        if (line.size() + take > maxLen) return FXNET_REPLY_TOO_LARGE;
        line.append(first, take);
        if (lf != last) {
            m_begin += take + 1;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return 0;
        }
        m_begin = m_end;
    }
}

int fxNetReader::ReadExact(std::size_t count, std::string& out) {
    while (count > 0) {
        if (m_begin == m_end)
            if (int e = Fill()) return e;
        const std::size_t take = std::min(count, m_end - m_begin);
        out.append(m_buffer.get() + m_begin, take);
        m_begin += take;
        count -= take;
    }
    return 0;
}

}  // namespace qvx
