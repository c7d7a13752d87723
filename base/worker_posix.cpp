// SPDX-License-Identifier: MIT
#include <chrono>
#include <future>
#include <system_error>
#include <thread>

#include "base/worker.h"

namespace quendel {

struct Worker::Thread {
    std::future<void> done;
    std::thread thread;
};

Worker::Worker() = default;

Worker::~Worker() {
    if (thread_ && thread_->thread.joinable()) thread_->thread.join();
}

bool Worker::start(std::function<void()> task) {
    auto thread = std::make_unique<Thread>();
    std::packaged_task<void()> packaged(std::move(task));
    thread->done = packaged.get_future();
    try {
        thread->thread = std::thread(std::move(packaged));
    } catch (const std::system_error&) {
        return false;
    }
    thread_ = std::move(thread);
    return true;
}

bool Worker::wait_for(unsigned milliseconds) {
    return !thread_ || thread_->done.wait_for(std::chrono::milliseconds(milliseconds)) == std::future_status::ready;
}

}  // namespace quendel
