#pragma once
// One log line handed to a log sink. Reference counted: whoever receives it releases it.
#include <atomic>
#include <cstdint>

#include "foundation/qvText.h"

namespace qvx {

class qvLogEntry {
public:
    // Takes the time now and the next process-wide sequence number.
    qvLogEntry(int level, qvString text);
    qvLogEntry(const qvLogEntry&) = delete;
    qvLogEntry& operator=(const qvLogEntry&) = delete;

    std::uint32_t Time() const { return m_time; }          // seconds since 1970
    std::uint32_t Sequence() const { return m_sequence; }  // the first entry of the process is 1
    int Level() const { return m_level; }
    const qvString& Text() const { return m_text; }

    std::int32_t AddRef();
    std::int32_t Release();  // deletes the entry when the count reaches 0

    // The sequence number the next entry will get (for tests and diagnostics).
    static std::uint32_t PeekNextSequence();

private:
    ~qvLogEntry() = default;

    std::uint32_t m_time;
    std::uint32_t m_sequence;
    int m_level;
    qvString m_text;
    std::atomic<std::int32_t> m_refs{1};
};

// The sink a log call hands each entry to. Its result is not used by the log calls.
using qvLogSinkFn = int (*)(void* context, qvLogEntry* entry);

}  // namespace qvx
