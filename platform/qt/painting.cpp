// SPDX-License-Identifier: MIT
// Painting inside WM_PAINT.

#include <QPainter>
#include <QWidget>

#include "platform/common/backend.h"
#include "platform/qt/handles.h"

struct HDC__ {
    explicit HDC__(QWidget* target) : widget(target), painter(target) {}
    QWidget* widget;
    QPainter painter;
};

namespace afx_backend {

HDC begin_paint(HWND window) {
    return new HDC__(afx_qt::widget(window));
}

void end_paint(HDC dc) {
    delete dc;
}

void draw_icon(HDC dc, int x, int y, HICON icon) {
    dc->painter.drawPixmap(x, y, icon->large);
}

void erase_background(HDC dc) {
    dc->painter.fillRect(dc->widget->rect(), dc->widget->palette().window());
}

}  // namespace afx_backend
