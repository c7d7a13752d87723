// SPDX-License-Identifier: MIT
// Dialog windows built from their templates, as the dialog manager lays them out.

#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "platform/common/backend.h"
#include "platform/common/message_params.h"
#include "platform/qt/combo_box.h"
#include "platform/qt/dialog_window.h"
#include "platform/qt/handles.h"

namespace {

// Windows rounds dialog-unit conversions to the nearest pixel.
int mul_div(int value, int numerator, int denominator) {
    const long long product = static_cast<long long>(value) * numerator;
    return static_cast<int>((product + (product >= 0 ? denominator / 2 : -denominator / 2)) / denominator);
}

QWidget* create_control(CWnd* owner, DialogWindow* window, const DialogControl& c, const QRect& box, int unit_y) {
    switch (c.kind) {
        case ControlKind::Edit: {
            auto* edit = new QLineEdit(window);
            edit->setFrame((c.style & WS_BORDER) != 0);
            edit->setText(QString::fromLocal8Bit(c.text));
            edit->setGeometry(box);
            return edit;
        }
        case ControlKind::PushButton: {
            auto* button = new QPushButton(QString::fromLocal8Bit(c.text), window);
            button->setAutoDefault(false);
            button->setDefault((c.style & 0xF) == BS_DEFPUSHBUTTON);
            const UINT id = static_cast<UINT>(c.id);
            QObject::connect(button, &QPushButton::clicked, window,
                             [owner, id] { owner->SendMessage(WM_COMMAND, afx_layer::make_wparam(id, BN_CLICKED)); });
            button->setGeometry(box);
            return button;
        }
        case ControlKind::Static: {
            auto* label = new QLabel(QString::fromLocal8Bit(c.text), window);
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            label->setWordWrap(true);  // left-aligned statics wrap
            label->setTextFormat(Qt::PlainText);
            label->setGeometry(box);
            return label;
        }
        case ControlKind::GroupBox: {
            auto* group = new QGroupBox(QString::fromLocal8Bit(c.text), window);
            group->setGeometry(box);
            return group;
        }
        case ControlKind::ComboBox: {
            auto* combo = new DropDownComboBox(window);
            // The template height spans the field and its dropped list.
            const int field_height = combo->sizeHint().height();
            combo->setMaxVisibleItems(std::max(1, (box.height() - field_height) / std::max(1, unit_y)));
            combo->setGeometry(box.x(), box.y(), box.width(), field_height);
            return combo;
        }
        case ControlKind::Icon: {
            auto* label = new QLabel(window);
            if (HICON icon = AfxGetApp() ? AfxGetApp()->LoadIcon(static_cast<UINT>(std::atoi(c.text))) : nullptr) {
                label->setPixmap(icon->large);
                label->resize(icon->large.size());
            }
            label->move(box.topLeft());
            return label;
        }
    }
    return nullptr;
}

}  // namespace

namespace afx_backend {

HWND create_dialog(CDialog* dialog, const DialogTemplate& t, HWND owner) {
    auto* window = new DialogWindow(dialog, afx_qt::widget(owner));

    QFont font(QString::fromLocal8Bit(t.font_face));
    font.setPixelSize(mul_div(t.font_points, 96, 72));
    font.setWeight(t.font_weight >= 700 ? QFont::Bold : QFont::Normal);
    window->setFont(font);
    // Dialog base units from the dialog font, as the dialog manager takes them.
    const QFontMetrics metrics(font);
    const int text_width =
        metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    const int base_x = (text_width / 26 + 1) / 2;
    const int base_y = metrics.height();
    auto px = [&](int x) { return mul_div(x, base_x, 4); };
    auto py = [&](int y) { return mul_div(y, base_y, 8); };

    window->setWindowTitle(QString::fromLocal8Bit(t.caption));
    window->setFixedSize(px(t.cx), py(t.cy));

    std::vector<QWidget*> tab_stops;
    std::vector<QGroupBox*> groups;
    for (const DialogControl& c : t.controls) {
        QWidget* widget = create_control(dialog, window, c, QRect(px(c.x), py(c.y), px(c.cx), py(c.cy)), py(8));
        widget->setProperty(afx_qt::kControlId, c.id);
        widget->setFocusPolicy((c.style & WS_TABSTOP) ? Qt::StrongFocus : Qt::NoFocus);
        if (c.style & WS_TABSTOP) tab_stops.push_back(widget);
        if (auto* group = qobject_cast<QGroupBox*>(widget)) groups.push_back(group);
        window->watchKeys(widget);
        if (auto* combo = qobject_cast<QComboBox*>(widget)) window->watchKeys(combo->lineEdit());
    }
    // A group box is drawn behind the controls it frames.
    for (QGroupBox* group : groups) group->lower();
    for (std::size_t i = 1; i < tab_stops.size(); ++i) QWidget::setTabOrder(tab_stops[i - 1], tab_stops[i]);
    if (!tab_stops.empty()) tab_stops.front()->setFocus();
    return afx_qt::handle(window);
}

}  // namespace afx_backend
