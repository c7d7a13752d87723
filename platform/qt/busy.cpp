// SPDX-License-Identifier: MIT
// Waiting on work elsewhere: Qt keeps painting while this thread turns its
// event loop, and an application-wide filter keeps every click and key from
// the windows, so nothing the user does can start a second command.

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QObject>
#include <QWidget>

#include "platform/common/backend.h"

namespace afx_backend {
namespace {

class InputBlocker final : public QObject {
public:
    explicit InputBlocker(const std::function<void()>& cancel) : cancel_(cancel) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::KeyPress:
                if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) cancel_();
                return true;
            case QEvent::Close:
                // The close box (or Alt+F4) stops the work, not the window.
                if (auto* widget = qobject_cast<QWidget*>(watched); widget != nullptr && widget->isWindow()) {
                    cancel_();
                    event->ignore();
                    return true;
                }
                return false;
            case QEvent::KeyRelease:
            case QEvent::ShortcutOverride:
            case QEvent::Shortcut:
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
            case QEvent::MouseMove:
            case QEvent::Wheel:
            case QEvent::ContextMenu:
            case QEvent::NonClientAreaMouseButtonPress:
            case QEvent::NonClientAreaMouseButtonRelease:
            case QEvent::NonClientAreaMouseButtonDblClick:
            case QEvent::TouchBegin:
            case QEvent::TouchUpdate:
            case QEvent::TouchEnd:
                return true;
            default:
                return false;
        }
    }

private:
    const std::function<void()>& cancel_;
};

}  // namespace

void run_busy(const std::function<bool()>& finished, const std::function<void()>& tick,
              const std::function<void()>& cancel) {
    InputBlocker blocker(cancel);
    qApp->installEventFilter(&blocker);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    while (!finished()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        tick();
    }
    QApplication::restoreOverrideCursor();
    qApp->removeEventFilter(&blocker);
}

}  // namespace afx_backend
