// SPDX-License-Identifier: MIT
#pragma once
// GoogleTest's Notification for Windows builds: its own is made of std::mutex
// and std::condition_variable, which the win32 thread model lacks. Only
// GoogleTest's own thread helpers use it.

#ifdef __cplusplus
#include <atomic>
#include <chrono>
#include <thread>

namespace testing::internal {

class Notification {
public:
    Notification() = default;
    Notification(const Notification&) = delete;
    Notification& operator=(const Notification&) = delete;

    void Notify() { notified_ = true; }
    void WaitForNotification() {
        while (!notified_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

private:
    std::atomic<bool> notified_{false};
};

}  // namespace testing::internal
#endif
