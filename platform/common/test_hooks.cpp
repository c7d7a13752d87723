// SPDX-License-Identifier: MIT
#include "platform/common/test_hook_state.h"

#include <utility>

namespace afx_test {

HookState& hook_state() {
    // One state shared by all hooks and the common dialogs, created on first use.
    static HookState state;
    return state;
}

void answer_next_file_dialog(const std::string& path) {
    // Answers queue in order; each file dialog takes the front one instead of showing the system
    // dialog.
    hook_state().file_answers.emplace_back(path);
}

void cancel_next_file_dialog() {
    // An empty answer makes the next file dialog report IDCANCEL.
    hook_state().file_answers.emplace_back(std::nullopt);
}

std::size_t pending_file_dialog_answers() {
    return hook_state().file_answers.size();
}

void forget_file_dialog_answers() {
    hook_state().file_answers.clear();
}

void record_message_boxes(bool on) {
    hook_state().recording = on;
}

std::vector<MessageBoxRecord> take_message_boxes() {
    std::vector<MessageBoxRecord> boxes;
    // Swapping hands the records over and leaves the list empty for the next test.
    boxes.swap(hook_state().boxes);
    return boxes;
}

void answer_next_yes_no_box(int button) {
    hook_state().yes_no_answers.push_back(button);
}

void set_busy_observer(std::function<void()> observer) {
    hook_state().busy_observer = std::move(observer);
}

std::size_t pending_yes_no_answers() {
    return hook_state().yes_no_answers.size();
}

void forget_yes_no_answers() {
    hook_state().yes_no_answers.clear();
}

}  // namespace afx_test
