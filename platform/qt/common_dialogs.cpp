// SPDX-License-Identifier: MIT
// The Open and Save As dialogs and the message box.

#include <QFile>
#include <QFileDialog>
#include <QFontDatabase>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QStyle>
#include <QTextLayout>

#include <algorithm>

#include "platform/common/backend.h"
#include "platform/qt/handles.h"

namespace {

// Breaks `text` into lines no wider than `width`: at blanks, and inside a
// word only where it is wider than a line on its own (a long path), as the
// system's message box does. No character is dropped: the blank broken at
// ends its line, and the lines joined give the text back.
QStringList wrapped_lines(const QString& text, const QFont& font, int width) {
    QStringList lines;
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
        QTextLayout layout(paragraph, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            lines.append(paragraph.mid(line.textStart(), line.textLength()));
        }
        layout.endLayout();
        if (layout.lineCount() == 0) lines.append(QString());  // an empty paragraph gets a line of its own
    }
    return lines;
}

}  // namespace

namespace afx_backend {

std::optional<std::string> file_dialog(bool open, const std::string& default_extension, const std::string& file_name,
                                       DWORD flags, HWND owner) {
    QFileDialog dialog(afx_qt::widget(owner));
    dialog.setAcceptMode(open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);  // no must-exist check, also when opening
    if (!(flags & OFN_OVERWRITEPROMPT)) dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (!default_extension.empty()) dialog.setDefaultSuffix(afx_qt::from_8bit(default_extension));
    if (!file_name.empty()) dialog.selectFile(afx_qt::from_8bit(file_name));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return QFile::encodeName(dialog.selectedFiles().front()).toStdString();
}

int message_box(const std::string& text, const std::string& caption, UINT type, HWND owner) {
    QMessageBox::Icon icon = QMessageBox::Warning;  // a box with no icon gets the exclamation
    switch (type & MB_ICONMASK) {
        case MB_ICONERROR:
            icon = QMessageBox::Critical;
            break;
        case MB_ICONQUESTION:
            icon = QMessageBox::Question;
            break;
        case MB_ICONINFORMATION:
            icon = QMessageBox::Information;
            break;
        default:
            break;
    }
    const bool yes_no = (type & MB_TYPEMASK) == MB_YESNO;
    QMessageBox box(icon, afx_qt::from_8bit(caption), QString(),
                    yes_no ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok, afx_qt::widget(owner));
    // Yes first and the default, as the system's box has it; closing the box
    // (Escape) answers No.
    if (yes_no) {
        box.setDefaultButton(QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::No);
    }
    box.setTextFormat(Qt::PlainText);
    box.setText(QStringLiteral(" "));
    // The text is wrapped here, once, to the widest a box may be: five
    // eighths of the screen, as Windows has it, and never past the width
    // QMessageBox would force on its own (it wraps again there), less what the
    // icon and the margins take beside the text.
    const QScreen* screen = box.screen();
    const QRect available = screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 640, 480);
    const int qt_limit = available.width() <= 1024 ? available.width() : std::min(available.width() - 480, 1000);
    const int box_width = std::min(available.width() * 5 / 8, qt_limit);
    const QStyle* style = box.style();
    const int icon_width = style->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, &box);
    const QMargins margins = box.layout() != nullptr ? box.layout()->contentsMargins() : QMargins();
    const int spacing = std::max(0, style->pixelMetric(QStyle::PM_LayoutHorizontalSpacing, nullptr, &box));
    const int text_width = box_width - icon_width - margins.left() - margins.right() - 3 * spacing;
    const QStringList lines = wrapped_lines(afx_qt::from_8bit(text), box.font(), std::max(text_width, 100));
    box.setText(lines.join(QLatin1Char('\n')));
    // QMessageBox turns word wrap on when the text is wider than half the
    // screen, and would then wrap the lines a second time, narrower: the label
    // is kept at least as wide as its widest line.
    if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
        const QFontMetrics metrics(label->font());
        int widest = 0;
        for (const QString& line : lines) widest = std::max(widest, metrics.horizontalAdvance(line));
        label->setMinimumWidth(widest + 1);
    }
    // At least as wide as the title with the title bar's icon and buttons.
    const QFontMetrics title_metrics(QFontDatabase::systemFont(QFontDatabase::TitleFont));
    const int title_width = title_metrics.horizontalAdvance(box.windowTitle()) + 4 * title_metrics.height() +
                            box.style()->pixelMetric(QStyle::PM_TitleBarHeight) * 3;
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
        grid->addItem(new QSpacerItem(title_width, 0, QSizePolicy::Minimum, QSizePolicy::Minimum), grid->rowCount(), 0,
                      1, grid->columnCount());
    }
    const int pressed = box.exec();
    if (!yes_no) return IDOK;
    return pressed == QMessageBox::Yes ? IDYES : IDNO;
}

}  // namespace afx_backend
