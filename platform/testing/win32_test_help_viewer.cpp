// SPDX-License-Identifier: MIT
// The test driver's part for the help engine, whose viewer is a program of its
// own: its windows are found by class and process, answered and closed.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/common/backend.h"
#include "platform/testing/test_driver.h"

namespace afx_test {
namespace {

// Waits up to five seconds for `found` to give a window.
template <typename Find>
HWND wait_for_window(Find found) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        if (HWND window = found()) return window;
        if (std::chrono::steady_clock::now() >= deadline) return nullptr;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

struct BoxSearch {
    DWORD process;
    HWND found;
};

BOOL CALLBACK find_box(HWND window, LPARAM data) {
    auto* search = reinterpret_cast<BoxSearch*>(data);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    char type[16] = {};
    GetClassNameA(window, type, sizeof type);
    if (owner != search->process || !IsWindowVisible(window) || std::string(type) != "#32770") return TRUE;
    search->found = window;
    return FALSE;
}

// A visible dialog box (a message box, say) of process `process`.
HWND dialog_box_of(DWORD process) {
    BoxSearch search{process, nullptr};
    EnumWindows(find_box, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

}  // namespace

bool has_help_engine() {
    return true;
}

// Wine's viewer, given a help file that is not there, asks in a message box
// whether to look for it; No leaves it with nothing to show.
std::optional<std::string> close_help_viewer() {
    HWND viewer = wait_for_window([] { return FindWindowA("MS_WINHELP", nullptr); });
    if (viewer == nullptr) return std::nullopt;
    DWORD process_id = 0;
    GetWindowThreadProcessId(viewer, &process_id);
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, process_id);
    std::string text;
    if (HWND box = wait_for_window([&] { return dialog_box_of(process_id); })) {
        for (HWND child = GetWindow(box, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
            char type[16] = {};
            GetClassNameA(child, type, sizeof type);
            if (std::string(type) == "Static") text += afx_backend::window_text(child);
        }
        PostMessageA(box, WM_COMMAND, IDNO, 0);
    }
    // Behind the answer in the viewer's queue, so the box is gone first.
    if (IsWindow(viewer)) PostMessageA(viewer, WM_CLOSE, 0, 0);
    if (process != nullptr) {
        if (WaitForSingleObject(process, 5000) != WAIT_OBJECT_0) ADD_FAILURE() << "the help viewer did not end";
        CloseHandle(process);
    }
    return text;
}

}  // namespace afx_test
