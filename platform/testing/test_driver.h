// SPDX-License-Identifier: MIT
#pragma once
// For tests only: the dialogs driven as a user drives them, by control ids,
// texts and keys, so that one scenario runs unchanged on every backend. Each
// backend implements these functions beside this header (qt_, win32_); message
// boxes and file dialogs are answered through platform/test_hooks.h, or real
// message boxes through answer_message_boxes.
//
// Everything acts on the active window: the topmost modal dialog, or the
// popup (a menu, a dropped list) it has open.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/mfc.h"
#include "platform/test_hooks.h"

namespace afx_test {

enum class Key {
    Enter,
    Escape,
    Tab,
    ShiftTab,
    Up,
    Down,
    Left,
    Right,
    Home,
    End,
    Backspace,
    Space,
    AltDown,   ///< drops a combo box's list down, or closes it
    AltSpace,  ///< opens the system menu
    F1,
};

/// Runs `dialog` modally; `body` runs once it is on screen, inside its modal
/// loop. A dialog the body leaves open is cancelled. Returns DoModal's result.
int run_modal(CDialog& dialog, const std::function<void()>& body);

/// Clicks control `id` of the active dialog in its middle with the left button.
void click(int id);
/// Types `text` into whatever has the keyboard focus, one key at a time.
void type(const std::string& text);
/// Presses and releases `key` where the keyboard focus is.
void press(Key key);
/// Clicks control `id` to focus it, then types `text` at the caret.
void type_into(int id, const std::string& text);
/// Whether type() takes characters beyond ASCII, as an input method types
/// them (Windows); Qt's test library types ASCII alone.
bool types_beyond_ascii();

/// Opens the system menu with Alt+Space and chooses the entry with this text
/// (as the menu holds it, "&" included). `inside` runs right after the choice,
/// inside whatever modal loop the command opens (an About box, say).
void choose_from_system_menu(const std::string& entry, const std::function<void()>& inside = {});
/// Whether the backend draws the dialogs' captions itself, so that
/// drag_caption can press on one (Windows). A window manager's caption, where
/// there is one, is out of the driver's reach.
bool caption_draggable();
/// Presses the left button on the active dialog's caption, off its middle,
/// moves the pointer by (dx, dy) in steps and lets go there.
void drag_caption(int dx, int dy);

/// Whether the system has a help engine that F1 starts (Windows' WinHelp).
bool has_help_engine();
/// After F1: waits a few seconds for the help engine's viewer, answers what it
/// shows and closes it. Returns the text the viewer showed (Wine's, without
/// a help file, names the file it cannot find), or nothing where no viewer came.
std::optional<std::string> close_help_viewer();

/// Whether the wait cursor is showing over the dialog's thread's windows.
/// Asked on that thread: from a busy observer (set_busy_observer).
bool wait_cursor_shown();
/// Queues a press of `key` for the window with the focus, and a click on
/// control `id` of the active dialog, without waiting for either to be taken:
/// the way a user's input arrives while the dialog's thread is busy. Called
/// on that thread, from a busy observer.
void post_key(Key key);
void post_click(int id);

/// Runs `action`, which shows the system's message boxes (recording off), and
/// presses `buttons` (IDOK, IDYES, IDNO) in them in turn, as a user clicks.
/// Returns the text of each box answered, as the lines it shows: the text's
/// own breaks, and one wherever the box wraps a line. A box more than `buttons` answer is a failure, and is closed.
std::vector<std::string> answer_message_boxes(const std::vector<int>& buttons, const std::function<void()>& action);

/// Clicks entry `index` of the dropped-down list of combo box `id`.
void click_list_entry(int id, int index);

/// The id of the control with the keyboard focus (a combo box's field counts
/// as the combo box), or 0 when no control of the active dialog has it.
int focused_control();
/// The text of control `id` of the active dialog (a combo box: its field).
std::string control_text(int id);
/// The list selection of combo box `id`, or CB_ERR.
int combo_selection(int id);
/// Whether combo box `id` has its list dropped down.
bool combo_dropped(int id);
/// The texts of every control of the active dialog, in template order.
std::vector<std::string> dialog_texts();
/// The caption of the active dialog.
std::string dialog_caption();
/// Whether the dialog behind `dialog` is visible.
bool is_visible(const CDialog& dialog);

struct Point {
    int x, y;
};
/// The screen position of the active dialog's top-left corner, frame included.
Point dialog_position();

}  // namespace afx_test
