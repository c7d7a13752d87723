// SPDX-License-Identifier: MIT
#pragma once
// The flag a long step looks at now and then: raised (nonzero) by a signal
// handler, the dialog's Escape or another thread, it stops the step.

#include <atomic>
#include <functional>

namespace quendel {

class Cancel {
public:
    Cancel() = default;
    // Implicit: a bare flag is what almost every caller has.
    Cancel(const std::atomic<int>* flag) : flag_(flag) {}  // NOLINT(google-explicit-constructor)
    /// `watch` is called at every look, before the flag is read: a test raises
    /// the flag from there (or from a thread it wakes), partway through a step.
    Cancel(const std::atomic<int>* flag, const std::function<void()>* watch) : flag_(flag), watch_(watch) {}

    bool raised() const {
        if (watch_ != nullptr) (*watch_)();
        return flag_ != nullptr && flag_->load(std::memory_order_relaxed) != 0;
    }
    const std::atomic<int>* flag() const { return flag_; }

private:
    const std::atomic<int>* flag_ = nullptr;
    const std::function<void()>* watch_ = nullptr;
};

}  // namespace quendel
