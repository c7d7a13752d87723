// SPDX-License-Identifier: MIT
// Painting inside WM_PAINT, and the minimised dialog's icon.

#include <map>

#include "platform/common/backend.h"

namespace afx_backend {
namespace {

struct Painting {
    HWND window;
    PAINTSTRUCT paint;
};

std::map<HDC, Painting>& paintings() {
    static std::map<HDC, Painting> open;
    return open;
}

}  // namespace

HDC begin_paint(HWND window) {
    Painting painting{window, {}};
    HDC dc = BeginPaint(window, &painting.paint);
    if (dc != nullptr) paintings()[dc] = painting;
    return dc;
}

void end_paint(HDC dc) {
    auto found = paintings().find(dc);
    if (found == paintings().end()) return;
    EndPaint(found->second.window, &found->second.paint);
    paintings().erase(found);
}

void draw_icon(HDC dc, int x, int y, HICON icon) {
    ::DrawIcon(dc, x, y, icon);
}

// What WM_ICONERASEBKGND does by default: the background behind a minimised window's icon.
void erase_background(HDC dc) {
    auto found = paintings().find(dc);
    if (found != paintings().end())
        DefWindowProcW(found->second.window, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
}

}  // namespace afx_backend
