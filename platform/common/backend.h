// SPDX-License-Identifier: MIT
#pragma once
// What a toolkit backend provides to the framework classes. The classes in
// platform/common keep the logic (message maps, data exchange, the dialog's
// life cycle, the test hooks); these functions put windows on screen.

#include <functional>
#include <optional>
#include <string>

#include "platform/mfc.h"
#include "platform/resources.h"

namespace afx_backend {

/// Creates the dialog window of `dialog` with the controls of its template,
/// the first tab stop focused; not yet shown. Messages go to `dialog`.
HWND create_dialog(CDialog* dialog, const DialogTemplate& dialog_template, HWND owner);
/// Shows the dialog and runs its modal loop until end_modal_loop.
void run_modal_loop(HWND dialog);
void end_modal_loop(HWND dialog, int result);
void destroy_window(HWND window);
/// The window a new modal window belongs to: the active modal one, else the main window.
HWND modal_owner();

void set_window_text(HWND window, const std::string& text);
std::string window_text(HWND window);
/// The control of `dialog` with this id, or nullptr.
HWND find_control(HWND dialog, int id);
bool is_iconic(HWND window);
RECT client_rect(HWND window);
void set_window_icon(HWND window, HICON icon);
void hide_window(HWND window);
/// The system command Move, as it came: from the system menu, arrow keys move
/// the window, Enter keeps the place and Escape puts it back; from a press on
/// a caption the system draws (HTCAPTION in the low bits of `command`, the
/// pointer in `position`), the window follows the pointer.
void system_move(HWND window, WPARAM command, LPARAM position);

int combo_add_string(HWND combo, const std::string& text);
/// The list selection, or CB_ERR.
int combo_selection(HWND combo);
std::string combo_entry(HWND combo, int index);

/// An icon with every image of the resource.
HICON create_icon(const IconResource& resource);
void destroy_icon(HICON icon);
/// GetSystemMetrics, where the system does not provide it.
int system_metric(int index);

/// Only valid while the window handles WM_PAINT.
HDC begin_paint(HWND window);
void end_paint(HDC dc);
void draw_icon(HDC dc, int x, int y, HICON icon);
void erase_background(HDC dc);

/// The system's Open or Save As dialog; the chosen path, or nothing when cancelled.
std::optional<std::string> file_dialog(bool open, const std::string& default_extension, const std::string& file_name,
                                       DWORD flags, HWND owner);
/// The system's message box; the button pressed: IDOK, or IDYES or IDNO for MB_YESNO.
int message_box(const std::string& text, const std::string& caption, UINT type, HWND owner);

/// AfxRunBusy's waiting, the toolkit's way.
void run_busy(const std::function<bool()>& finished, const std::function<void()>& tick,
              const std::function<void()>& cancel);

/// Calls the application's InitApplication, starts the toolkit, calls its
/// InitInstance, and returns the process's exit status.
int run_application(int argc, char** argv, CWinApp& app);

/// AfxPrintToConsole, the system's way.
void print_to_console(const std::string& text, bool error);

}  // namespace afx_backend
