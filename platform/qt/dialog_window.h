// SPDX-License-Identifier: MIT
#pragma once

#include <QBasicTimer>
#include <QDialog>

#include "platform/mfc.h"

/// Where a dialog's frame of size `frame` goes, as the framework centres a
/// dialog: over its owner's frame, or over the work area when it has no
/// owner. An owner frame smaller than the owner's client area is one the
/// window manager has not reported yet; the client area stands in for it.
QPoint centred_frame_position(QSize frame, const QRect& owner_frame, const QRect& owner_client, const QRect& work_area);

/// The Qt window behind a CDialog. Keys, the close box, painting and the
/// system menu are turned into the messages a dialog's handlers expect.
class DialogWindow final : public QDialog {
public:
    DialogWindow(CWnd* owner, QWidget* parent, Qt::WindowFlags flags);

    /// Routes the dialog keys of `widget` (and of the dialog) through this window.
    void watchKeys(QWidget* widget);

    void reject() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    bool handleKey(class QKeyEvent* key);
    void showSystemMenu(const QPoint& globalPos);
    void timerEvent(QTimerEvent* event) override;
    bool centre();
    CWnd* owner_;
    QBasicTimer framePoll_;  ///< runs from showing until the window's frame margins are known
    int framePolls_ = 0;
};
