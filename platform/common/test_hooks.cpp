#include "platform/common/test_hook_state.h"

AfxTestHookState& AfxTestHooks() {
    static AfxTestHookState state;
    return state;
}

namespace afx_test {

void answer_next_file_dialog(const std::string& path) {
    AfxTestHooks().file_answers.emplace_back(path);
}

void cancel_next_file_dialog() {
    AfxTestHooks().file_answers.emplace_back(std::nullopt);
}

std::size_t pending_file_dialog_answers() {
    return AfxTestHooks().file_answers.size();
}

void forget_file_dialog_answers() {
    AfxTestHooks().file_answers.clear();
}

void record_message_boxes(bool on) {
    AfxTestHooks().recording = on;
}

std::vector<MessageBoxRecord> take_message_boxes() {
    std::vector<MessageBoxRecord> boxes;
    boxes.swap(AfxTestHooks().boxes);
    return boxes;
}

}  // namespace afx_test
