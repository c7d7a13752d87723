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
    QWidget* widget = AfxWidget(window);
    const QString value = AfxFrom8Bit(text);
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
    QWidget* widget = AfxWidget(window);
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) return AfxTo8Bit(edit->text());
    if (auto* label = qobject_cast<QLabel*>(widget)) return AfxTo8Bit(label->text());
    if (auto* button = qobject_cast<QPushButton*>(widget)) return AfxTo8Bit(button->text());
    if (auto* group = qobject_cast<QGroupBox*>(widget)) return AfxTo8Bit(group->title());
    if (auto* combo = qobject_cast<QComboBox*>(widget)) return AfxTo8Bit(combo->currentText());
    return AfxTo8Bit(widget->windowTitle());
}

HWND find_control(HWND dialog, int id) {
    for (QWidget* child : AfxWidget(dialog)->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        const QVariant value = child->property(kAfxControlId);
        if (value.isValid() && value.toInt() == id) return AfxHandle(child);
    }
    return nullptr;
}

bool is_iconic(HWND window) {
    return AfxWidget(window)->isMinimized();
}

RECT client_rect(HWND window) {
    RECT rect;
    rect.right = AfxWidget(window)->width();
    rect.bottom = AfxWidget(window)->height();
    return rect;
}

void set_window_icon(HWND window, HICON icon) {
    AfxWidget(window)->setWindowIcon(icon->icon);
}

void hide_window(HWND window) {
    AfxWidget(window)->hide();
}

void run_modal_loop(HWND dialog) {
    static_cast<QDialog*>(AfxWidget(dialog))->exec();
}

void end_modal_loop(HWND dialog, int result) {
    static_cast<QDialog*>(AfxWidget(dialog))->done(result);
}

void destroy_window(HWND window) {
    delete AfxWidget(window);
}

HWND modal_owner() {
    if (QWidget* modal = QApplication::activeModalWidget()) return AfxHandle(modal);
    if (CWinApp* app = AfxGetApp(); app != nullptr && app->m_pMainWnd != nullptr) return app->m_pMainWnd->GetSafeHwnd();
    return nullptr;
}

}  // namespace afx_backend
