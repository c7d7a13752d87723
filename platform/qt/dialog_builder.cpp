// SPDX-License-Identifier: MIT
// Dialog windows built from their templates, as the dialog manager lays them out.

#include <array>

#include <QByteArray>
#include <QFontDatabase>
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

/// Dialog base units: a font's average character width and its height, in pixels.
struct BaseUnits {
    int x;
    int y;
};

/// Windows' base units at 96 dpi for the template fonts. Linux has none of
/// these faces and substitutes fonts of other widths ("MS Sans Serif" becomes
/// DejaVu Sans, 7 px wide where Windows has 6), which must not move a control.
struct WindowsFontUnits {
    const char* face;
    int points;
    BaseUnits units;
    /// Installed faces with the same widths, tried in order where `face` is not:
    /// Windows itself draws "MS Sans Serif" as Microsoft Sans Serif, and the
    /// Arial-metric faces measure as it does.
    std::array<const char*, 4> stand_ins;
};
constexpr WindowsFontUnits kWindowsFontUnits[] = {
    {"MS Sans Serif", 8, {6, 13}, {"Microsoft Sans Serif", "Arial", "Liberation Sans", "Aerial"}},
    {"Verdana", 8, {7, 13}, {}},
};

const WindowsFontUnits* windows_font(const DialogTemplate& t) {
    for (const WindowsFontUnits& known : kWindowsFontUnits) {
        if (qstricmp(known.face, t.font_face) == 0 && known.points == t.font_points) return &known;
    }
    return nullptr;
}

// The template's face where it is installed, else its first installed stand-in.
QString installed_face(const DialogTemplate& t) {
    const QString face = QString::fromLocal8Bit(t.font_face);
    const WindowsFontUnits* known = windows_font(t);
    if (known == nullptr || QFontDatabase::hasFamily(face)) return face;
    for (const char* stand_in : known->stand_ins) {
        if (stand_in != nullptr && QFontDatabase::hasFamily(QString::fromLatin1(stand_in))) {
            return QString::fromLatin1(stand_in);
        }
    }
    return face;
}

// As the dialog manager measures them: the alphabet's average width, rounded.
BaseUnits measured_units(const QFont& font) {
    const QFontMetrics metrics(font);
    const int text_width =
        metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return {(text_width / 26 + 1) / 2, metrics.height()};
}

BaseUnits template_units(const DialogTemplate& t, const QFont& font) {
    const WindowsFontUnits* known = windows_font(t);
    return known != nullptr ? known->units : measured_units(font);
}

// The flags a window's style asks for: buttons only where the style has them.
Qt::WindowFlags window_flags(DWORD style) {
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint;
    if ((style & WS_CAPTION) == WS_CAPTION) flags |= Qt::WindowTitleHint;
    // The close box belongs to the system menu.
    if (style & WS_SYSMENU) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (style & WS_MINIMIZEBOX) flags |= Qt::WindowMinimizeButtonHint;
    if (style & WS_MAXIMIZEBOX) flags |= Qt::WindowMaximizeButtonHint;
    return flags;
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
    auto* window = new DialogWindow(dialog, afx_qt::widget(owner), window_flags(t.style));

    QFont font(installed_face(t));
    font.setPixelSize(mul_div(t.font_points, 96, 72));
    font.setWeight(t.font_weight >= 700 ? QFont::Bold : QFont::Normal);
    const BaseUnits units = template_units(t, font);
    // A substitute wider or taller than the template's font is set smaller,
    // so that its text needs no more room than the controls have on Windows.
    for (BaseUnits text = measured_units(font); (text.x > units.x || text.y > units.y) && font.pixelSize() > 1;
         text = measured_units(font)) {
        font.setPixelSize(font.pixelSize() - 1);
    }
    window->setFont(font);
    auto px = [&](int x) { return mul_div(x, units.x, 4); };
    auto py = [&](int y) { return mul_div(y, units.y, 8); };

    window->setWindowTitle(QString::fromLocal8Bit(t.caption));
    // Only a sizing border lets the user change the size.
    if (t.style & WS_THICKFRAME) {
        window->resize(px(t.cx), py(t.cy));
    } else {
        window->setFixedSize(px(t.cx), py(t.cy));
    }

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
