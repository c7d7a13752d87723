// SPDX-License-Identifier: MIT
#pragma once
// The queues behind platform/test_hooks.h, read by the common dialogs.

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/test_hooks.h"

namespace afx_test {

struct HookState {
    std::deque<std::optional<std::string>> file_answers;
    bool recording = false;
    std::vector<MessageBoxRecord> boxes;
    std::deque<int> yes_no_answers;
    std::function<void()> busy_observer;
};

HookState& hook_state();

}  // namespace afx_test
