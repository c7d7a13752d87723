#pragma once
// The queues behind platform/test_hooks.h, read by the common dialogs.

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/test_hooks.h"

struct AfxTestHookState {
    std::deque<std::optional<std::string>> file_answers;
    bool recording = false;
    std::vector<afx_test::MessageBoxRecord> boxes;
};

AfxTestHookState& AfxTestHooks();
