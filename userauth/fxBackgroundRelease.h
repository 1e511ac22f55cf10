#pragma once
// Runs release work (dropping a flushed cache's records) on threads of its own, so the caller
// never waits for it. The threads are joined, never detached: finished ones when the next job
// starts, the rest by Wait or by the destructor, so no release outlives its owner (and nothing is
// left running when the process ends, under a sanitizer or under wine).
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace qvx {

class fxBackgroundRelease {
public:
    fxBackgroundRelease() = default;
    ~fxBackgroundRelease() { Wait(); }
    fxBackgroundRelease(const fxBackgroundRelease&) = delete;
    fxBackgroundRelease& operator=(const fxBackgroundRelease&) = delete;

    // Starts `job` on a new thread and drops it there; when no thread can be started the job is
    // dropped here without running (what it holds is released all the same).
    void Run(std::function<void()> job);
    // Joins every thread started so far.
    void Wait();

private:
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::mutex m_lock;
    std::vector<Worker> m_workers;
};

}  // namespace qvx
