// SPDX-License-Identifier: MIT
// The Open and Save As dialogs and the message box.

#include <QFile>
#include <QFileDialog>
#include <QFontDatabase>
#include <QGridLayout>
#include <QMessageBox>
#include <QScreen>
#include <QStyle>
#include <QTextLayout>

#include "platform/common/backend.h"
#include "platform/qt/handles.h"

namespace {

// Breaks `text` into lines no wider than `width`, at blanks where it can and
// inside a word that is wider on its own, as the system's message box does. No
// character is dropped: the lines joined give the text back.
QString wrap_anywhere(const QString& text, const QFont& font, int width) {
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
        if (paragraph.isEmpty()) lines.append(QString());
    }
    return lines.join(QLatin1Char('\n'));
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
    // Qt wraps only at blanks, so a long path would be cut off.
    const QScreen* screen = box.screen();
    const int text_width = std::min(480, (screen != nullptr ? screen->availableGeometry().width() : 640) / 2);
    box.setText(wrap_anywhere(afx_qt::from_8bit(text), box.font(), text_width));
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
