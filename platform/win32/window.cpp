// SPDX-License-Identifier: MIT
// Dialog windows from in-memory templates, run with the system's dialog
// manager: dialog units and the template's font, tab order, Enter and Escape,
// the system menu, all as the system has them.

#include <map>
#include <vector>

#include "base/utf16.h"
#include "platform/common/backend.h"
#include "platform/common/message_params.h"
#include "platform/common/system_menu.h"
#include "platform/win32/dialog_template.h"
#include "platform/win32/dialogs.h"

namespace afx_win32 {
namespace {

struct DialogState {
    CDialog* dialog;
    UINT template_id = 0;
    bool modal = false;
    bool ended = false;
    bool asked_for_help = false;
};

std::map<HWND, DialogState>& dialogs() {
    static std::map<HWND, DialogState> all;
    return all;
}

std::vector<HWND>& modal_stack() {
    static std::vector<HWND> stack;
    return stack;
}

// The framework's message maps see what the dialog manager sends. Returning
// FALSE leaves a message to the dialog manager's own processing.
INT_PTR CALLBACK dialog_procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        dialogs()[window].dialog = reinterpret_cast<CDialog*>(lParam);
        return TRUE;  // the dialog manager focuses the first tab stop
    }
    CDialog* dialog = dialog_of(window);
    if (dialog == nullptr) return FALSE;
    switch (message) {
        case WM_COMMAND:
            dialog->SendMessage(WM_COMMAND, wParam, lParam);
            return TRUE;
        case WM_HELP:
            // F1: the framework's Help command, for the application to handle.
            dialog->SendMessage(WM_COMMAND, afx_layer::make_wparam(ID_HELP, 0), 0);
            return TRUE;
        case WM_SYSCOMMAND: {
            const UINT command = static_cast<UINT>(wParam) & 0xFFF0;
            dialog->SendMessage(WM_SYSCOMMAND, wParam, lParam);
            // The framework does Close and Move itself; the rest (opening the
            // menu from Alt+Space or the title bar, say) is the system's.
            if (command >= 0xF000 && command != SC_CLOSE && command != SC_MOVE) {
                DefWindowProcW(window, WM_SYSCOMMAND, wParam, lParam);
            }
            return TRUE;
        }
        case WM_PAINT: {
            LRESULT result = 0;
            if (!dialog->OnCmdMsg(message, 0, 0, wParam, lParam, &result)) return FALSE;
            // A handler that left the painting to the default (OnPaint when
            // not minimised) painted nothing: the system paints.
            return GetUpdateRect(window, nullptr, FALSE) ? FALSE : TRUE;
        }
        case WM_QUERYDRAGICON: {
            LRESULT result = 0;
            if (!dialog->OnCmdMsg(message, 0, 0, wParam, lParam, &result)) return FALSE;
            return static_cast<INT_PTR>(result);  // returned as it is, not through DWLP_MSGRESULT
        }
        case WM_CLOSE:
            dialog->SendMessage(WM_CLOSE, wParam, lParam);
            return TRUE;
        case WM_SETCURSOR:
            // The system sets each window's own cursor as the pointer moves;
            // while work runs, every window of ours says wait instead.
            if (!busy()) return FALSE;
            SetCursor(wait_cursor());
            SetWindowLongPtrW(window, DWLP_MSGRESULT, TRUE);
            return TRUE;
        default:
            return FALSE;
    }
}

// The program's own system-menu entries, appended once the dialog has made
// them in OnInitDialog, after the framework's own.
void append_system_menu(HWND window, CDialog& dialog) {
    HMENU menu = ::GetSystemMenu(window, FALSE);
    if (menu == nullptr) return;
    const std::vector<CMenu::Item>& items = dialog.GetSystemMenu(FALSE)->items();
    for (std::size_t i = afx_layer::kSystemMenuEntryCount; i < items.size(); ++i) {
        const std::wstring text = quendel::utf8_to_shown(items[i].text.str());
        ::AppendMenuW(menu, items[i].flags, items[i].id, items[i].text.IsEmpty() ? nullptr : text.c_str());
    }
}

// With no centring style the framework centres a dialog itself: over its
// owner, or on the work area when it has none.
void centre(HWND window, HWND owner) {
    RECT area{};
    if (owner != nullptr && IsWindowVisible(owner) && !IsIconic(owner)) {
        GetWindowRect(owner, &area);
    } else {
        SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
    }
    RECT frame{};
    GetWindowRect(window, &frame);
    const long width = frame.right - frame.left, height = frame.bottom - frame.top;
    SetWindowPos(window, nullptr, area.left + (area.right - area.left - width) / 2,
                 area.top + (area.bottom - area.top - height) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

CDialog* dialog_of(HWND window) {
    const auto found = dialogs().find(window);
    return found != dialogs().end() ? found->second.dialog : nullptr;
}

HWND top_modal_dialog() {
    return modal_stack().empty() ? nullptr : modal_stack().back();
}

UINT template_id(HWND window) {
    const auto found = dialogs().find(window);
    return found != dialogs().end() ? found->second.template_id : 0;
}

void asked_for_help(HWND window) {
    const auto found = dialogs().find(window);
    if (found != dialogs().end()) found->second.asked_for_help = true;
}

// Every loop takes messages in UTF-16: an ANSI one would pass typed
// characters through the ANSI code page.
void pump_messages() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        HWND dialog = top_modal_dialog();
        if (dialog != nullptr && IsDialogMessageW(dialog, &message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

}  // namespace afx_win32

namespace afx_backend {

using afx_win32::dialogs;
using afx_win32::modal_stack;

// A Unicode window, so that its controls hold any name exactly: an ANSI
// edit field already puts look-alikes in place of what the code page lacks.
HWND create_dialog(CDialog* dialog, const DialogTemplate& dialog_template, HWND owner) {
    const std::vector<std::uint16_t> words = afx_win32::dialog_template_ex(dialog_template);
    HWND window = CreateDialogIndirectParamW(GetModuleHandleW(nullptr), reinterpret_cast<LPCDLGTEMPLATEW>(words.data()),
                                             owner, afx_win32::dialog_procedure, reinterpret_cast<LPARAM>(dialog));
    if (window != nullptr) dialogs()[window].template_id = dialog_template.id;
    return window;
}

// The framework's modal loop: the owner disabled, keys through the dialog
// manager (Tab, Enter, Escape, mnemonics), until EndDialog.
void run_modal_loop(HWND window) {
    auto found = dialogs().find(window);
    if (found == dialogs().end()) return;
    HWND owner = GetWindow(window, GW_OWNER);
    afx_win32::append_system_menu(window, *found->second.dialog);
    afx_win32::centre(window, owner);
    found->second.modal = true;
    const bool owner_enabled = owner != nullptr && IsWindowEnabled(owner);
    if (owner_enabled) EnableWindow(owner, FALSE);
    modal_stack().push_back(window);
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
    MSG message;
    while (!dialogs()[window].ended && GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (IsDialogMessageW(window, &message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    modal_stack().pop_back();
    // The owner first, so Windows activates it and not some other program.
    if (owner_enabled) EnableWindow(owner, TRUE);
    ShowWindow(window, SW_HIDE);
}

void end_modal_loop(HWND window, int) {
    auto found = dialogs().find(window);
    if (found == dialogs().end()) return;
    found->second.ended = true;
    PostMessageA(window, WM_NULL, 0, 0);  // wakes the loop
}

void destroy_window(HWND window) {
    const auto found = dialogs().find(window);
    // The help engine keeps track of the windows that asked it, and is told
    // when one goes, so that its viewer closes with the program.
    if (found != dialogs().end() && found->second.asked_for_help) {
        WinHelpW(window, quendel::utf8_to_shown(afx_win32::help_file_path()).c_str(), HELP_QUIT, 0);
    }
    dialogs().erase(window);
    DestroyWindow(window);
}

HWND modal_owner() {
    if (HWND modal = afx_win32::top_modal_dialog()) return modal;
    CWinApp* app = AfxGetApp();
    return app != nullptr && app->m_pMainWnd != nullptr ? app->m_pMainWnd->GetSafeHwnd() : nullptr;
}

// The layer's texts are UTF-8.
void set_window_text(HWND window, const std::string& text) {
    SetWindowTextW(window, quendel::utf8_to_shown(text).c_str());
}

std::string window_text(HWND window) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return quendel::shown_to_utf8(text);
}

HWND find_control(HWND dialog, int id) {
    return GetDlgItem(dialog, id);
}

bool is_iconic(HWND window) {
    return IsIconic(window) != FALSE;
}

RECT client_rect(HWND window) {
    RECT rect{};
    GetClientRect(window, &rect);
    return rect;
}

// The framework uses one icon as big and small icon alike.
void set_window_icon(HWND window, HICON icon) {
    SendMessageA(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    SendMessageA(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
}

void hide_window(HWND window) {
    ShowWindow(window, SW_HIDE);
}

// Windows' own move, with the command unchanged: a drag from the caption
// carries HTCAPTION in its low bits and the pointer in `position`; as a bare
// SC_MOVE it would be the keyboard's move, with the pointer put on the caption.
void system_move(HWND window, WPARAM command, LPARAM position) {
    DefWindowProcW(window, WM_SYSCOMMAND, command, position);
}

}  // namespace afx_backend
