// SPDX-License-Identifier: MIT
// Windows and their texts.

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "platform/common/backend.h"
#include "platform/qt/handles.h"

namespace afx_backend {

void set_window_text(HWND window, const std::string& text) {
    QWidget* widget = afx_qt::widget(window);
    const QString value = afx_qt::from_8bit(text);
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        edit->setText(value);
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
        label->setText(value);
    } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
        button->setText(value);
    } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
        group->setTitle(value);
    } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        combo->setEditText(value);
    } else {
        widget->setWindowTitle(value);
    }
}

std::string window_text(HWND window) {
    QWidget* widget = afx_qt::widget(window);
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) return afx_qt::to_8bit(edit->text());
    if (auto* label = qobject_cast<QLabel*>(widget)) return afx_qt::to_8bit(label->text());
    if (auto* button = qobject_cast<QPushButton*>(widget)) return afx_qt::to_8bit(button->text());
    if (auto* group = qobject_cast<QGroupBox*>(widget)) return afx_qt::to_8bit(group->title());
    if (auto* combo = qobject_cast<QComboBox*>(widget)) return afx_qt::to_8bit(combo->currentText());
    return afx_qt::to_8bit(widget->windowTitle());
}

HWND find_control(HWND dialog, int id) {
    for (QWidget* child : afx_qt::widget(dialog)->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        const QVariant value = child->property(afx_qt::kControlId);
        if (value.isValid() && value.toInt() == id) return afx_qt::handle(child);
    }
    return nullptr;
}

bool is_iconic(HWND window) {
    return afx_qt::widget(window)->isMinimized();
}

RECT client_rect(HWND window) {
    RECT rect;
    rect.right = afx_qt::widget(window)->width();
    rect.bottom = afx_qt::widget(window)->height();
    return rect;
}

void set_window_icon(HWND window, HICON icon) {
    afx_qt::widget(window)->setWindowIcon(icon->icon);
}

void hide_window(HWND window) {
    afx_qt::widget(window)->hide();
}

void run_modal_loop(HWND dialog) {
    static_cast<QDialog*>(afx_qt::widget(dialog))->exec();
}

void end_modal_loop(HWND dialog, int result) {
    static_cast<QDialog*>(afx_qt::widget(dialog))->done(result);
}

void destroy_window(HWND window) {
    delete afx_qt::widget(window);
}

HWND modal_owner() {
    if (QWidget* modal = QApplication::activeModalWidget()) return afx_qt::handle(modal);
    if (CWinApp* app = AfxGetApp(); app != nullptr && app->m_pMainWnd != nullptr) return app->m_pMainWnd->GetSafeHwnd();
    return nullptr;
}

}  // namespace afx_backend
