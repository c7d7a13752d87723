// SPDX-License-Identifier: MIT
// The system menu's Move, done with the keyboard as the system does it: a
// window manager's own move needs the mouse button held, and the offscreen
// platform has none.

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include "platform/common/backend.h"
#include "platform/qt/handles.h"

namespace {

constexpr int kStep = 8;

/// Takes every key until Enter or Escape; lives as a child of the window it moves.
class KeyboardMove final : public QObject {
public:
    explicit KeyboardMove(QWidget* window) : QObject(window), window_(window), start_(window->pos()) {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress) {
            finish();
            return true;
        }
        if (event->type() != QEvent::KeyPress) return false;
        switch (static_cast<QKeyEvent*>(event)->key()) {
            case Qt::Key_Left:
                window_->move(window_->pos() + QPoint(-kStep, 0));
                break;
            case Qt::Key_Right:
                window_->move(window_->pos() + QPoint(kStep, 0));
                break;
            case Qt::Key_Up:
                window_->move(window_->pos() + QPoint(0, -kStep));
                break;
            case Qt::Key_Down:
                window_->move(window_->pos() + QPoint(0, kStep));
                break;
            case Qt::Key_Escape:
                window_->move(start_);
                finish();
                break;
            case Qt::Key_Return:
            case Qt::Key_Enter:
                finish();
                break;
            default:
                break;
        }
        return true;
    }

private:
    void finish() {
        qApp->removeEventFilter(this);
        deleteLater();
    }

    QWidget* window_;
    QPoint start_;
};

}  // namespace

namespace afx_backend {

// The toolkit draws no caption: every Move is the system menu's.
void system_move(HWND window, WPARAM, LPARAM) {
    new KeyboardMove(afx_qt::widget(window));
}

}  // namespace afx_backend
