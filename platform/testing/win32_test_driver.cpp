// SPDX-License-Identifier: MIT
// The test driver over Win32: real keyboard and mouse input through
// SendInput, so the dialog manager, the controls, the system menu and its
// keyboard move take it as they take a user's.
//
// The scenario runs on a thread of its own while the dialog's thread runs
// its modal loops: the system menu and Move run loops of their own that only
// later keys end, which a scenario on the dialog's thread could never send.

#include "platform/testing/test_driver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>  // this_thread::sleep_for: the win32 thread model has no std::thread

#include "base/utf16.h"
#include "base/worker.h"
#include "platform/common/backend.h"
#include "platform/win32/dialogs.h"

namespace afx_test {
namespace {

DWORD g_dialog_thread = 0;
HWND g_main_dialog = nullptr;
// A window of the dialog thread that answers whether input is still waiting
// in that thread's queue, or work still runs behind AfxRunBusy; it answers
// from whatever loop the thread is in.
HWND g_listener = nullptr;
std::atomic<bool> g_finished{false};

LRESULT CALLBACK listen(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_APP) return afx_win32::busy() ? 1 : HIWORD(GetQueueStatus(QS_INPUT));
    return DefWindowProcA(window, message, wParam, lParam);
}

HWND make_listener() {
    WNDCLASSA type{};
    type.lpfnWndProc = listen;
    type.hInstance = GetModuleHandleA(nullptr);
    type.lpszClassName = "QuendelTestDriverListener";
    RegisterClassA(&type);
    return CreateWindowExA(0, type.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, type.hInstance, nullptr);
}

// The dialog thread's focus, active window and capture.
GUITHREADINFO thread_state() {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    GetGUIThreadInfo(g_dialog_thread, &info);
    return info;
}

HWND active_dialog() {
    HWND active = thread_state().hwndActive;
    return active != nullptr ? active : g_main_dialog;
}

bool in_move_loop() {
    return (thread_state().flags & GUI_INMOVESIZE) != 0;
}

// Waits until `done` holds, looking again every few milliseconds; false if
// it still does not after `bound`.
bool wait_until(const std::function<bool()>& done, std::chrono::seconds bound = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

bool under_wine() {
    static const bool wine = GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
    return wine;
}

POINT cursor() {
    POINT at{};
    GetCursorPos(&at);
    return at;
}

RECT window_rect(HWND window) {
    RECT rect{};
    GetWindowRect(window, &rect);
    return rect;
}

LONG packed(POINT point) {
    return static_cast<LONG>(MAKELONG(point.x, point.y));
}

POINT unpacked(LONG point) {
    return {static_cast<SHORT>(LOWORD(point)), static_cast<SHORT>(HIWORD(point))};
}

// Wine's X11 driver grabs the pointer for each warp of it. In a virtual
// desktop, Wine's desktop process then reports the pointer at its place
// before the warp, as input of the X server's (not injected), and the move
// loop takes that for a drag back there. A low-level mouse hook, on a thread
// of its own as such hooks need, sees each report come.
class PointerReports {
public:
    PointerReports() {
        s_watching = this;
        ready_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        if (ready_ == nullptr || !thread_.start([this] { watch(); }) ||
            WaitForSingleObject(ready_, 30000) != WAIT_OBJECT_0 || hook_ == nullptr) {
            ADD_FAILURE() << "no hook watches the pointer";
        }
    }
    ~PointerReports() {
        if (thread_id_ != 0) PostThreadMessageA(thread_id_, WM_QUIT, 0, 0);
        thread_.wait_for(30000);
        if (ready_ != nullptr) CloseHandle(ready_);
        s_watching = nullptr;
    }
    PointerReports(const PointerReports&) = delete;
    PointerReports& operator=(const PointerReports&) = delete;

    // Whether a report has come, and where it put the pointer.
    bool reported() const { return reports_ > 0; }
    POINT last() const { return unpacked(last_); }

private:
    static LRESULT CALLBACK hook(int code, WPARAM message, LPARAM data) {
        const auto* input = reinterpret_cast<const MSLLHOOKSTRUCT*>(data);
        PointerReports* watching = s_watching;
        if (code == HC_ACTION && message == WM_MOUSEMOVE && (input->flags & LLMHF_INJECTED) == 0 && watching) {
            watching->last_ = packed(input->pt);
            ++watching->reports_;
        }
        return CallNextHookEx(nullptr, code, message, data);
    }

    void watch() {
        MSG message;
        PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue, for WM_QUIT
        thread_id_ = GetCurrentThreadId();
        hook_ = SetWindowsHookExA(WH_MOUSE_LL, hook, GetModuleHandleA(nullptr), 0);
        SetEvent(ready_);
        if (hook_ == nullptr) return;
        while (GetMessageA(&message, nullptr, 0, 0) > 0) DispatchMessageA(&message);
        UnhookWindowsHookEx(hook_);
    }

    static std::atomic<PointerReports*> s_watching;
    std::atomic<unsigned> reports_{0};
    std::atomic<LONG> last_{0};
    std::atomic<DWORD> thread_id_{0};
    HANDLE ready_ = nullptr;
    HHOOK hook_ = nullptr;
    quendel::Worker thread_;  // last: stopped first
};

std::atomic<PointerReports*> PointerReports::s_watching{nullptr};

// Whether the driver confines the pointer for a keyboard move under Wine:
// while the pointer is confined, Wine warps it without a grab of its own,
// and no report of an earlier place follows.
bool g_confined = false;

void end_confinement() {
    if (!g_confined) return;
    ClipCursor(nullptr);
    g_confined = false;
}

// Waits until the dialog thread has taken every input event sent so far and
// is waiting for more, whatever loop it is in.
void settle() {
    // On the dialog's thread itself (a busy observer) there is nothing to wait for.
    if (GetCurrentThreadId() == g_dialog_thread) return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int quiet = 0;
    while (quiet < 3 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        DWORD_PTR pending = 1;
        if (SendMessageTimeoutA(g_listener, WM_APP, 0, 0, SMTO_NORMAL, 1000, &pending) && pending == 0) {
            ++quiet;
        } else {
            quiet = 0;
        }
    }
}

HWND control(int id) {
    HWND found = GetDlgItem(active_dialog(), id);
    if (found == nullptr) ADD_FAILURE() << "no control " << id << " in the active dialog";
    return found;
}

void send(std::vector<INPUT> inputs) {
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
    settle();
}

INPUT key(WORD vk, bool up) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = vk;
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    return input;
}

void click_at(POINT point) {
    const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    INPUT move{};
    move.type = INPUT_MOUSE;
    move.mi.dx = static_cast<LONG>(point.x * 65535 / (width - 1));
    move.mi.dy = static_cast<LONG>(point.y * 65535 / (height - 1));
    move.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    INPUT down = move, up = move;
    down.mi.dwFlags |= MOUSEEVENTF_LEFTDOWN;
    up.mi.dwFlags |= MOUSEEVENTF_LEFTUP;
    send({move, down, up});
}

// An absolute pointer position as SendInput takes it, 0 to 65535 across the
// screen. Wine and Windows place it at (value * extent) >> 16: rounded up, the
// value lands on the very pixel, so a drag covers just the distance asked.
INPUT pointer(POINT point, DWORD buttons) {
    const LONG width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dx = (point.x * 65536 + width - 1) / width;
    input.mi.dy = (point.y * 65536 + height - 1) / height;
    input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | buttons;
    return input;
}

std::function<void()> g_start;

void CALLBACK start_scenario(HWND, UINT, UINT_PTR timer, DWORD) {
    KillTimer(nullptr, timer);
    g_start();
}

POINT middle(HWND window) {
    RECT rect{};
    GetWindowRect(window, &rect);
    return {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
}

// The system's message box in front of the scenario's dialog: the active
// window of the system's dialog class, when it is not that dialog.
HWND message_box_in_front() {
    HWND active = thread_state().hwndActive;
    if (active == nullptr || active == g_main_dialog) return nullptr;
    char type[16] = {};
    GetClassNameA(active, type, sizeof type);
    return std::string(type) == "#32770" ? active : nullptr;
}

// The lines a static control shows of its text: broken at blanks where a
// line would pass the control's width, as the system's word break does; each
// blank broken at ends its line.
std::string shown_lines(HWND control, const std::string& text) {
    const std::wstring wide = quendel::utf8_to_shown(text);
    RECT client{};
    GetClientRect(control, &client);
    HDC dc = GetDC(control);
    const HGDIOBJ font = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(control, WM_GETFONT, 0, 0)));
    const auto fits = [&](const std::wstring& line) {
        SIZE size{};
        GetTextExtentPoint32W(dc, line.c_str(), static_cast<int>(line.size()), &size);
        return size.cx <= client.right - client.left;
    };
    std::wstring shown;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = wide.find(L'\n', start);
        if (end == std::wstring::npos) end = wide.size();
        std::wstring line;
        for (std::size_t at = start; at < end;) {
            std::size_t next = wide.find(L' ', at);
            next = next == std::wstring::npos || next >= end ? end : next + 1;
            const std::wstring word = wide.substr(at, next - at);
            const std::wstring bare = word.back() == L' ' ? word.substr(0, word.size() - 1) : word;
            if (!line.empty() && !fits(line + bare)) {
                shown += line + L'\n';
                line.clear();
            }
            line += word;
            at = next;
        }
        shown += line;
        if (end == wide.size()) break;
        shown += L'\n';
        start = end + 1;
    }
    SelectObject(dc, font);
    ReleaseDC(control, dc);
    return quendel::shown_to_utf8(shown);
}

// The box's text is its one static control with text; the icon's has none.
std::string message_box_text(HWND box) {
    for (HWND child = GetWindow(box, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        char type[16] = {};
        GetClassNameA(child, type, sizeof type);
        const std::string text = afx_backend::window_text(child);
        if (_stricmp(type, "Static") == 0 && !text.empty()) return shown_lines(child, text);
    }
    return {};
}

}  // namespace

// The action returns once the dialog thread waits in the first box's loop;
// each click then lets the thread go on to the next box, or back to the dialog.
std::vector<std::string> answer_message_boxes(const std::vector<int>& buttons, const std::function<void()>& action) {
    action();
    std::vector<std::string> texts;
    for (const int id : buttons) {
        settle();
        HWND box = message_box_in_front();
        if (box == nullptr) {
            ADD_FAILURE() << buttons.size() << " message boxes expected, " << texts.size() << " came";
            return texts;
        }
        texts.push_back(message_box_text(box));
        HWND button = GetDlgItem(box, id);
        if (button == nullptr) {
            ADD_FAILURE() << "no button " << id << " in the message box " << texts.back();
            PostMessageA(box, WM_COMMAND, GetDlgItem(box, IDNO) != nullptr ? IDNO : IDOK, 0);
            continue;
        }
        click_at(middle(button));
    }
    settle();
    if (HWND box = message_box_in_front()) {
        ADD_FAILURE() << "a message box nobody answers: " << message_box_text(box);
        PostMessageA(box, WM_COMMAND, GetDlgItem(box, IDNO) != nullptr ? IDNO : IDOK, 0);
        settle();
    }
    return texts;
}

int run_modal(CDialog& dialog, const std::function<void()>& body) {
    if (g_listener == nullptr) g_listener = make_listener();
    g_finished = false;
    g_dialog_thread = GetCurrentThreadId();
    quendel::Worker scenario;  // waits for the scenario's end when it goes
    const std::function<void()> steps = [&] {
        settle();
        body();
        settle();
        end_confinement();
        if (dialog.GetSafeHwnd() != nullptr && IsWindowVisible(dialog.GetSafeHwnd())) {
            SendMessageA(dialog.GetSafeHwnd(), WM_COMMAND, IDCANCEL, 0);
        }
        g_finished = true;
    };
    // Started from inside the modal loop, once the dialog is on screen.
    g_start = [&] {
        g_main_dialog = dialog.GetSafeHwnd();
        if (!scenario.start(steps)) {
            ADD_FAILURE() << "the scenario's thread did not start";
            g_finished = true;
            PostMessageA(g_main_dialog, WM_COMMAND, IDCANCEL, 0);
        }
    };
    SetTimer(nullptr, 0, 0, start_scenario);
    const int result = dialog.DoModal();
    // The scenario may still ask this thread something: keep answering.
    while (!g_finished) {
        afx_win32::pump_messages();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    g_main_dialog = nullptr;
    return result;
}

void click(int id) {
    if (HWND window = control(id)) click_at(middle(window));
}

// Each UTF-16 unit of the UTF-8 text as a key of its own, as an input method
// sends characters no key has.
void type(const std::string& text) {
    for (wchar_t c : quendel::utf8_to_shown(text)) {
        INPUT down{};
        down.type = INPUT_KEYBOARD;
        down.ki.wScan = static_cast<WORD>(c);
        down.ki.dwFlags = KEYEVENTF_UNICODE;
        INPUT up = down;
        up.ki.dwFlags |= KEYEVENTF_KEYUP;
        send({down, up});
    }
}

namespace {

struct Stroke {
    WORD vk;
    WORD modifier;  // 0: none
};

Stroke stroke_of(Key pressed) {
    static const Stroke strokes[] = {
        {VK_RETURN, 0}, {VK_ESCAPE, 0}, {VK_TAB, 0},        {VK_TAB, VK_SHIFT},  {VK_UP, 0},
        {VK_DOWN, 0},   {VK_LEFT, 0},   {VK_RIGHT, 0},      {VK_HOME, 0},        {VK_END, 0},
        {VK_BACK, 0},   {VK_SPACE, 0},  {VK_DOWN, VK_MENU}, {VK_SPACE, VK_MENU}, {VK_F1, 0},
    };
    return strokes[static_cast<int>(pressed)];
}

}  // namespace

namespace {

// The system menu's Move moves the pointer by each arrow key and the window
// after it, until Enter or Escape ends it: the next key waits for both.
void follow_move_loop(Key pressed, HWND moving, POINT from, RECT window) {
    if (pressed == Key::Up || pressed == Key::Down || pressed == Key::Left || pressed == Key::Right) {
        const bool taken = wait_until([&] {
            const POINT at = cursor();
            const RECT now = window_rect(moving);
            return (at.x != from.x || at.y != from.y) && now.left - window.left == at.x - from.x &&
                   now.top - window.top == at.y - from.y;
        });
        if (!taken) ADD_FAILURE() << "the keyboard move did not take the arrow key";
    } else if (pressed == Key::Enter || pressed == Key::Escape) {
        if (!wait_until([] { return !in_move_loop(); })) ADD_FAILURE() << "the keyboard move did not end";
    }
    if (!in_move_loop()) end_confinement();
    settle();
}

}  // namespace

void press(Key pressed) {
    const Stroke stroke = stroke_of(pressed);
    std::vector<INPUT> inputs;
    if (stroke.modifier != 0) inputs.push_back(key(stroke.modifier, false));
    inputs.push_back(key(stroke.vk, false));
    inputs.push_back(key(stroke.vk, true));
    if (stroke.modifier != 0) inputs.push_back(key(stroke.modifier, true));
    if (GetCurrentThreadId() == g_dialog_thread || !in_move_loop()) {
        send(inputs);
        return;
    }
    HWND dialog = active_dialog();
    const POINT from = cursor();
    const RECT window = window_rect(dialog);
    send(inputs);
    follow_move_loop(pressed, dialog, from, window);
}

bool wait_cursor_shown() {
    return GetCursor() == afx_win32::wait_cursor();
}

// Posted to the dialog's thread's queue, as the system queues what a user
// types: the thread takes them when it next looks.
void post_key(Key pressed) {
    const Stroke stroke = stroke_of(pressed);
    HWND target = GetFocus() != nullptr ? GetFocus() : active_dialog();
    PostMessageW(target, WM_KEYDOWN, stroke.vk, 1);
    PostMessageW(target, WM_KEYUP, stroke.vk, 1 | 0xC0000000);
}

void post_click(int id) {
    HWND target = control(id);
    if (target == nullptr) return;
    RECT rect{};
    GetClientRect(target, &rect);
    const LPARAM at = MAKELPARAM((rect.right - rect.left) / 2, (rect.bottom - rect.top) / 2);
    PostMessageW(target, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageW(target, WM_LBUTTONUP, 0, at);
}

void type_into(int id, const std::string& text) {
    click(id);
    type(text);
}

namespace {

// Enter on Move: the move loop puts the pointer on the caption, where the
// arrow keys then move it. Under Wine, a report of the pointer's place
// before that can follow and drag the dialog there: the driver waits for it,
// confines the pointer so that no more follow, and puts the pointer back
// where the loop had put it, which drags the dialog back too.
void start_move(HWND dialog) {
    if (!under_wine()) {
        press(Key::Enter);
        if (!wait_until(in_move_loop)) ADD_FAILURE() << "the keyboard move did not start";
        return;
    }
    const RECT window = window_rect(dialog);
    const POINT before = cursor();
    const PointerReports reports;
    press(Key::Enter);
    // A loop that moved the pointer brings a report of its earlier place.
    const bool started = wait_until([&] {
        if (!in_move_loop()) return false;
        const POINT at = cursor();
        return reports.reported() || (at.x == before.x && at.y == before.y);
    });
    if (!started) {
        ADD_FAILURE() << "the keyboard move did not start";
        return;
    }
    settle();
    const RECT screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    const RECT confined{screen.left + 1, screen.top + 1, screen.right - 1, screen.bottom - 1};
    g_confined = ClipCursor(&confined) != FALSE;
    if (!g_confined) ADD_FAILURE() << "the pointer cannot be confined";
    settle();
    const RECT dragged = window_rect(dialog);
    if (!reports.reported() || (dragged.left == window.left && dragged.top == window.top)) return;
    // The loop drags the dialog by the pointer's moves from where it put it.
    const POINT reported = reports.last();
    const POINT placed{reported.x - (dragged.left - window.left), reported.y - (dragged.top - window.top)};
    send({pointer(placed, 0)});
    const bool back = wait_until([&] {
        const RECT now = window_rect(dialog);
        return now.left == window.left && now.top == window.top;
    });
    if (!back) ADD_FAILURE() << "the dialog did not follow the pointer back to the caption";
    settle();
}

}  // namespace

// Alt+Space opens the real system menu; Down moves to the entry and Enter
// chooses it, as from the keyboard. (Wine adds an "About Wine" entry, so a
// mnemonic is not unique there.) The entry must be in the menu Windows shows.
void choose_from_system_menu(const std::string& entry, const std::function<void()>& inside) {
    HWND dialog = active_dialog();
    HMENU menu = ::GetSystemMenu(dialog, FALSE);
    const int count = menu != nullptr ? GetMenuItemCount(menu) : 0;
    int wanted = -1;
    std::string seen;
    for (int i = 0; i < count; ++i) {
        wchar_t wide[256] = {};
        GetMenuStringW(menu, static_cast<UINT>(i), wide, sizeof wide / sizeof wide[0], MF_BYPOSITION);
        const std::string text = quendel::shown_to_utf8(wide);
        if (entry == text) wanted = i;
        seen += " \"" + text + "\"";
    }
    if (wanted < 0) {
        ADD_FAILURE() << "no system-menu entry " << entry << " among" << seen;
        return;
    }
    press(Key::AltSpace);
    const auto highlighted = [&] {
        for (int i = 0; i < count; ++i) {
            if ((GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION) & MF_HILITE) != 0) return i;
        }
        return -1;
    };
    for (int step = 0; highlighted() != wanted && step <= 2 * count; ++step) press(Key::Down);
    if (highlighted() != wanted) {
        ADD_FAILURE() << "the system menu never reached " << entry;
        press(Key::Escape);
        press(Key::Escape);
        return;
    }
    if (::GetMenuItemID(menu, wanted) == SC_MOVE) {
        start_move(dialog);
    } else {
        press(Key::Enter);
    }
    if (inside) inside();
}

bool types_beyond_ascii() {
    return true;
}

bool caption_draggable() {
    return true;
}

void drag_caption(int dx, int dy) {
    settle();
    HWND dialog = active_dialog();
    TITLEBARINFO bar{};
    bar.cbSize = sizeof bar;
    if (!GetTitleBarInfo(dialog, &bar)) {
        ADD_FAILURE() << "the active dialog has no title bar";
        return;
    }
    const RECT& caption = bar.rcTitleBar;
    // A quarter of the way in: clear of the icon and the close box, and off
    // the middle, where the keyboard's move puts the pointer.
    const POINT from{caption.left + (caption.right - caption.left) / 4, (caption.top + caption.bottom) / 2};
    DWORD_PTR hit = HTNOWHERE;
    SendMessageTimeoutA(dialog, WM_NCHITTEST, 0, MAKELPARAM(from.x, from.y), SMTO_NORMAL, 1000, &hit);
    if (hit != HTCAPTION) {
        ADD_FAILURE() << "(" << from.x << ", " << from.y << ") is not on the caption: hit test " << hit;
        return;
    }
    // Each move sent is a warp of the pointer under Wine, which can bring a
    // report of its earlier place (see start_move) that puts it back: the
    // pointer is confined for the drag, so Wine warps it without the grab.
    if (under_wine()) {
        const RECT confined{1, 1, GetSystemMetrics(SM_CXSCREEN) - 1, GetSystemMetrics(SM_CYSCREEN) - 1};
        g_confined = ClipCursor(&confined) != FALSE;
        if (!g_confined) ADD_FAILURE() << "the pointer cannot be confined";
    }
    send({pointer(from, 0)});
    send({pointer(from, MOUSEEVENTF_LEFTDOWN)});
    constexpr int kSteps = 4;
    POINT to = from;
    for (int step = 1; step <= kSteps; ++step) {
        to = {from.x + dx * step / kSteps, from.y + dy * step / kSteps};
        send({pointer(to, 0)});
    }
    POINT at{};
    GetCursorPos(&at);
    EXPECT_TRUE(at.x == to.x && at.y == to.y)
        << "the pointer is at (" << at.x << ", " << at.y << "), not at (" << to.x << ", " << to.y << ")";
    send({pointer(to, MOUSEEVENTF_LEFTUP)});
    end_confinement();
}

void click_list_entry(int id, int index) {
    HWND combo = control(id);
    COMBOBOXINFO info{};
    info.cbSize = sizeof info;
    if (combo == nullptr || !GetComboBoxInfo(combo, &info) || !SendMessageA(combo, CB_GETDROPPEDSTATE, 0, 0)) {
        ADD_FAILURE() << "the list of " << id << " is not dropped down";
        return;
    }
    RECT entry{};
    SendMessageA(info.hwndList, LB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&entry));
    POINT point{(entry.left + entry.right) / 2, (entry.top + entry.bottom) / 2};
    ClientToScreen(info.hwndList, &point);
    click_at(point);
}

int focused_control() {
    settle();
    HWND dialog = active_dialog();
    for (HWND window = thread_state().hwndFocus; window != nullptr && window != dialog; window = GetParent(window)) {
        if (GetParent(window) == dialog) return GetDlgCtrlID(window);
    }
    return 0;
}

std::string control_text(int id) {
    settle();
    HWND window = control(id);
    return window != nullptr ? afx_backend::window_text(window) : std::string();
}

int combo_selection(int id) {
    settle();
    HWND window = control(id);
    return window != nullptr ? static_cast<int>(SendMessageA(window, CB_GETCURSEL, 0, 0)) : CB_ERR;
}

bool combo_dropped(int id) {
    settle();
    HWND window = control(id);
    return window != nullptr && SendMessageA(window, CB_GETDROPPEDSTATE, 0, 0) != 0;
}

// The dialog manager creates the controls in template order, each below the last.
std::vector<std::string> dialog_texts() {
    settle();
    std::vector<std::string> texts;
    for (HWND child = GetWindow(active_dialog(), GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        texts.push_back(afx_backend::window_text(child));
    }
    return texts;
}

std::string dialog_caption() {
    settle();
    return afx_backend::window_text(active_dialog());
}

bool is_visible(const CDialog& dialog) {
    settle();
    return dialog.GetSafeHwnd() != nullptr && IsWindowVisible(dialog.GetSafeHwnd());
}

Point dialog_position() {
    settle();
    RECT rect{};
    GetWindowRect(active_dialog(), &rect);
    return {static_cast<int>(rect.left), static_cast<int>(rect.top)};
}

}  // namespace afx_test
