// SPDX-License-Identifier: MIT
// Waiting on work elsewhere: the thread keeps taking its messages, so every
// window paints, but clicks and keys are dropped before any window sees them,
// so nothing the user does can start a second command.

#include "platform/common/backend.h"
#include "platform/win32/dialogs.h"

namespace afx_win32 {
namespace {

bool g_busy = false;

bool is_input(const MSG& msg) {
    return (msg.message >= WM_KEYFIRST && msg.message <= WM_KEYLAST) ||
           (msg.message >= WM_MOUSEFIRST && msg.message <= WM_MOUSELAST) ||
           (msg.message >= WM_NCMOUSEMOVE && msg.message <= WM_NCMBUTTONDBLCLK);
}

// Escape, or a press on a window's close box, asks to stop.
bool asks_to_cancel(const MSG& msg) {
    return (msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE) ||
           (msg.message == WM_NCLBUTTONDOWN && msg.wParam == HTCLOSE);
}

}  // namespace

bool busy() {
    return g_busy;
}

HCURSOR wait_cursor() {
    // IDC_WAIT is a narrow resource name where UNICODE is not defined.
    return LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_WAIT));
}

}  // namespace afx_win32

namespace afx_backend {

void run_busy(const std::function<bool()>& finished, const std::function<void()>& tick,
              const std::function<void()>& cancel) {
    afx_win32::g_busy = true;
    const HCURSOR before = SetCursor(afx_win32::wait_cursor());
    bool quit = false;
    int exit_code = 0;
    while (!finished()) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                // For the loop that waits for it, once the work is done.
                quit = true;
                exit_code = static_cast<int>(msg.wParam);
                continue;
            }
            if (afx_win32::is_input(msg)) {
                if (afx_win32::asks_to_cancel(msg)) cancel();
                continue;
            }
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        tick();
    }
    if (quit) PostQuitMessage(exit_code);
    SetCursor(before);
    afx_win32::g_busy = false;
}

}  // namespace afx_backend
