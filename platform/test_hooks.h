// SPDX-License-Identifier: MIT
#pragma once
// For tests only: answer file dialogs and record message boxes without
// running a modal loop.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/mfc.h"

namespace afx_test {

struct MessageBoxRecord {
    std::string text;
    UINT type;  ///< as requested
    std::string caption;
};

/// The next file dialog returns IDOK with `path` (as GetPathName) without showing.
void answer_next_file_dialog(const std::string& path);
/// The next file dialog returns IDCANCEL without showing.
void cancel_next_file_dialog();
/// File-dialog answers not yet used.
std::size_t pending_file_dialog_answers();
/// Drops the answers not yet used, so that one failed test leaves nothing to the next.
void forget_file_dialog_answers();

/// While on, AfxMessageBox records each box and returns IDOK without showing it,
/// or for a Yes/No box the next answer given below.
void record_message_boxes(bool on);
/// The boxes recorded since the last call.
std::vector<MessageBoxRecord> take_message_boxes();

/// The next recorded Yes/No box returns `button` (IDYES or IDNO). Without an
/// answer it returns IDNO: a question nobody answered never lets anything happen.
void answer_next_yes_no_box(int button);
/// Yes/No answers not yet used.
std::size_t pending_yes_no_answers();
/// Drops the answers not yet used.
void forget_yes_no_answers();

/// While work runs behind AfxRunBusy, `observer` runs on every round of its
/// wait, on the dialog's thread; an empty one stops that.
void set_busy_observer(std::function<void()> observer);

}  // namespace afx_test
