#include "userauth/fxBackgroundRelease.h"

#include <system_error>

namespace qvx {

void fxBackgroundRelease::Run(std::function<void()> job) {
    std::vector<Worker> finished;
    {
        std::lock_guard lock(m_lock);
        for (auto it = m_workers.begin(); it != m_workers.end();) {
            if (it->done->load()) {
                finished.push_back(std::move(*it));
                it = m_workers.erase(it);
            } else {
                ++it;
            }
        }
        auto done = std::make_shared<std::atomic<bool>>(false);
        auto task = [job = std::move(job), done]() mutable {
            job();
            job = nullptr;  // whatever the job holds goes here, on this thread
            done->store(true);
        };
        try {
            std::thread thread(std::move(task));
            m_workers.push_back({std::move(thread), std::move(done)});
        } catch (const std::system_error&) {
            // No thread to be had: the job's holdings are dropped here instead.
        }
    }
    for (auto& w : finished) w.thread.join();
}

void fxBackgroundRelease::Wait() {
    std::vector<Worker> workers;
    {
        std::lock_guard lock(m_lock);
        workers.swap(m_workers);
    }
    for (auto& w : workers) w.thread.join();
}

}  // namespace qvx
