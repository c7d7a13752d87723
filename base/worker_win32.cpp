// SPDX-License-Identifier: MIT
#include <process.h>
#include <windows.h>

#include <cstdint>

#include "base/worker.h"

namespace quendel {

struct Worker::Thread {
    std::function<void()> task;
    HANDLE handle = nullptr;
};

namespace {

unsigned __stdcall run(void* argument) {
    static_cast<std::function<void()>*>(argument)->operator()();
    return 0;
}

}  // namespace

Worker::Worker() = default;

Worker::~Worker() {
    if (!thread_) return;
    WaitForSingleObject(thread_->handle, INFINITE);
    CloseHandle(thread_->handle);
}

bool Worker::start(std::function<void()> task) {
    auto thread = std::make_unique<Thread>();
    thread->task = std::move(task);
    // _beginthreadex, not CreateThread: the task uses the C runtime.
    const std::uintptr_t handle = _beginthreadex(nullptr, 0, run, &thread->task, 0, nullptr);
    if (handle == 0) return false;
    thread->handle = reinterpret_cast<HANDLE>(handle);
    thread_ = std::move(thread);
    return true;
}

bool Worker::wait_for(unsigned milliseconds) {
    return !thread_ || WaitForSingleObject(thread_->handle, milliseconds) == WAIT_OBJECT_0;
}

}  // namespace quendel
