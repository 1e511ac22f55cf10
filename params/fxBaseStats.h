#pragma once
// Transfer statistics: counters of uploads and downloads and session totals, with a list of
// activity lines. Every accessor holds the object's lock.
#include <cstdint>
#include <vector>

#include "foundation/qvErrorHandler.h"

namespace qvx {

// Seconds since 1970 (UTC).
std::uint64_t fxCurrentTime();

class fxBaseStats : public qvErrorHandler {
public:
    enum Counter : std::size_t {
        StartTime,
        UploadCnt,
        UploadKB,
        UploadTime,
        DownloadCnt,
        DownloadKB,
        DownloadTime,
        TotalKBRecv,
        TotalKBSent,
        TotalFileKBRecv,
        TotalFileKBSent,
        kCounterCount,
    };

    fxBaseStats() = default;

    // Every counter to 0, the activity list emptied.
    virtual void Reset();

    std::uint64_t Get(Counter counter);
    void Set(Counter counter, std::uint64_t value);
    // Adds to a counter and returns the new value.
    std::uint64_t Add(Counter counter, std::uint64_t amount);
    // Sets `field` to the current time and returns it.
    std::uint64_t Stamp(std::uint64_t& field);

    void AddActivity(qvStringView line);
    std::vector<qvString> GetActivity();

protected:
    std::uint64_t m_counters[kCounterCount] = {};
    std::vector<qvString> m_activity;
};

}  // namespace qvx
