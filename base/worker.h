// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <memory>

namespace quendel {

/// One task on a thread of its own. Windows builds have no std::thread: the
/// thread library that would bring it needs Windows Vista.
class Worker {
public:
    Worker();
    /// Waits for the task.
    ~Worker();
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    /// Starts `task`; false, with nothing started, when the system gives no thread.
    bool start(std::function<void()> task);
    /// Waits up to `milliseconds` for the task; true once it has ended (or never started).
    bool wait_for(unsigned milliseconds);

private:
    struct Thread;
    std::unique_ptr<Thread> thread_;
};

}  // namespace quendel
