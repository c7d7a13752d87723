// SPDX-License-Identifier: MIT
#include "platform/qt/dialog_window.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTimerEvent>
#include <QWindow>

#include "platform/qt/handles.h"

QPoint centred_frame_position(QSize frame, const QRect& owner_frame, const QRect& owner_client,
                              const QRect& work_area) {
    QRect area = work_area;
    if (!owner_client.isEmpty()) {
        const bool frame_known =
            owner_frame.width() >= owner_client.width() && owner_frame.height() >= owner_client.height();
        area = frame_known ? owner_frame : owner_client;
    }
    // Centre point less half the size, each rounded down, as Windows centres.
    return {(2 * area.x() + area.width()) / 2 - frame.width() / 2,
            (2 * area.y() + area.height()) / 2 - frame.height() / 2};
}

DialogWindow::DialogWindow(CWnd* owner, QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags), owner_(owner) {
    installEventFilter(this);
}

void DialogWindow::watchKeys(QWidget* widget) {
    widget->installEventFilter(this);
}

// The dialog's own keys come before the controls see them, as the dialog
// manager does it: Enter, Escape, Alt+Space and F1.
bool DialogWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && handleKey(static_cast<QKeyEvent*>(event))) return true;
    return QDialog::eventFilter(watched, event);
}

bool DialogWindow::handleKey(QKeyEvent* key) {
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter: {
            if (modifiers != Qt::NoModifier) return false;
            // A focused push button is pressed; otherwise the default button's
            // command, or IDOK when there is none.
            if (auto* button = qobject_cast<QPushButton*>(focusWidget())) {
                button->click();
                return true;
            }
            for (QPushButton* button : findChildren<QPushButton*>()) {
                if (button->isDefault()) {
                    button->click();
                    return true;
                }
            }
            owner_->SendMessage(WM_COMMAND, IDOK);
            return true;
        }
        case Qt::Key_Escape:
            if (modifiers != Qt::NoModifier) return false;
            owner_->SendMessage(WM_COMMAND, IDCANCEL);
            return true;
        case Qt::Key_Space:
            if (modifiers != Qt::AltModifier) return false;
            showSystemMenu(mapToGlobal(QPoint(0, 0)));
            return true;
        case Qt::Key_F1:
            owner_->SendMessage(WM_COMMAND, ID_HELP);
            return true;
        default:
            return false;
    }
}

// The close box is the system menu's Close.
void DialogWindow::closeEvent(QCloseEvent* event) {
    event->ignore();
    owner_->SendMessage(WM_SYSCOMMAND, SC_CLOSE);
}

void DialogWindow::reject() {
    owner_->SendMessage(WM_COMMAND, IDCANCEL);
}

void DialogWindow::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    owner_->SendMessage(WM_PAINT);
}

// The templates give no position: the window, frame included, is centred over
// its owner or on the work area. Until the window manager has framed it, the
// owner's frame margins stand in for its own; once its own are known it is
// centred again on them. Without a window manager they never come.
void DialogWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (centre()) return;
    framePolls_ = 0;
    framePoll_.start(10, this);
}

void DialogWindow::timerEvent(QTimerEvent* event) {
    if (event->timerId() != framePoll_.timerId()) {
        QDialog::timerEvent(event);
        return;
    }
    if (centre() || ++framePolls_ == 100) framePoll_.stop();
}

namespace {

// The frame's margins as the window manager reports them, or none yet.
QMargins frame_margins(const QWidget* widget) {
    const QWindow* window = widget != nullptr ? widget->windowHandle() : nullptr;
    return window != nullptr ? window->frameMargins() : QMargins();
}

}  // namespace

// True when the window's own frame margins were known.
bool DialogWindow::centre() {
    const QWidget* parent = parentWidget();
    const QRect owner_frame = parent != nullptr ? parent->frameGeometry() : QRect();
    const QRect owner_client = parent != nullptr ? parent->geometry() : QRect();
    const QScreen* screen = this->screen();
    const QRect work_area = screen != nullptr ? screen->availableGeometry() : QRect();
    QMargins margins = frame_margins(this);
    const bool known = !margins.isNull();
    // The window manager frames both dialogs alike.
    if (!known) margins = frame_margins(parent);
    const QPoint frame_position = centred_frame_position(size().grownBy(margins), owner_frame, owner_client, work_area);
    // The client area's place, which does not depend on what Qt knows of the frame's position.
    const QRect client(frame_position + QPoint(margins.left(), margins.top()), size());
    if (client != geometry()) setGeometry(client);
    return known;
}

// A window manager keeps Alt+Space and the title bar's menu for its own
// window menu, so a right click inside the dialog opens the system menu too.
void DialogWindow::contextMenuEvent(QContextMenuEvent* event) {
    showSystemMenu(event->globalPos());
}

void DialogWindow::showSystemMenu(const QPoint& globalPos) {
    UINT command = 0;
    {
        QMenu menu(this);
        for (const CMenu::Item& item : owner_->GetSystemMenu(FALSE)->items()) {
            if (item.flags & MF_SEPARATOR) {
                menu.addSeparator();
            } else {
                menu.addAction(afx_qt::from_8bit(item.text.str()))->setData(item.id);
            }
        }
        if (QAction* chosen = menu.exec(globalPos)) command = chosen->data().toUInt();
    }
    // The menu is gone before its command runs; some platforms leave the
    // activation with it.
    activateWindow();
    if (command != 0) owner_->SendMessage(WM_SYSCOMMAND, command, 0);
}
