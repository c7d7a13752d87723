// SPDX-License-Identifier: MIT
// The test driver over Qt: QTest's simulated keys and clicks, sent where the
// focus or the pointer would take them.

#include "platform/testing/test_driver.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTest>
#include <QTextLayout>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

#include "platform/common/backend.h"
#include "platform/qt/handles.h"

namespace afx_test {
namespace {

QWidget* active_dialog() {
    if (QWidget* modal = QApplication::activeModalWidget()) return modal;
    return QApplication::activeWindow();
}

QWidget* control(int id) {
    QWidget* dialog = active_dialog();
    QWidget* found =
        dialog != nullptr ? afx_qt::widget(afx_backend::find_control(afx_qt::handle(dialog), id)) : nullptr;
    if (found == nullptr) ADD_FAILURE() << "no control " << id << " in the active dialog";
    return found;
}

// A window shown gets the focus asynchronously; a user is never that fast.
// When a modal box closes, a window manager activates its owner again; the
// offscreen platform has none, so the driver does it.
void settle() {
    if (QApplication::activePopupWidget() != nullptr) return;
    QWidget* modal = QApplication::activeModalWidget();
    if (modal != nullptr && QApplication::activeWindow() != modal) {
        if (QApplication::activeWindow() == nullptr) modal->activateWindow();
        if (!QTest::qWaitForWindowActive(modal)) ADD_FAILURE() << "the dialog never became active";
    }
}

// Keys go to the open popup, else to the focus, else to the active dialog.
QWidget* key_target() {
    settle();
    if (QWidget* popup = QApplication::activePopupWidget()) {
        return popup->focusWidget() != nullptr ? popup->focusWidget() : popup;
    }
    if (QWidget* focus = QApplication::focusWidget()) return focus;
    return active_dialog();
}

void click_at(QWidget* widget, QPoint position) {
    QWidget* target = widget;
    // The pointer lands on the innermost child under it (a combo box's field).
    while (QWidget* child = target->childAt(position)) {
        position = child->mapFrom(target, position);
        target = child;
    }
    QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, position);
}

// The buttons still to press in the message boxes an action shows.
struct BoxAnswers {
    std::vector<int> buttons;
    std::size_t next = 0;
    std::vector<std::string> texts;
    bool done = false;
};

QMessageBox::StandardButton standard_button(int id) {
    if (id == IDYES) return QMessageBox::Yes;
    if (id == IDNO) return QMessageBox::No;
    return QMessageBox::Ok;
}

// The lines the box's label shows: its text's own, each broken again where
// the label wraps it at its width, as QLabel draws plain text.
std::string shown_lines(QMessageBox* box) {
    auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    if (label == nullptr) return afx_qt::to_8bit(box->text());
    if (!label->wordWrap()) return afx_qt::to_8bit(label->text());
    QStringList lines;
    for (const QString& paragraph : label->text().split(QLatin1Char('\n'))) {
        QTextLayout layout(paragraph, label->font());
        QTextOption option;
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(label->contentsRect().width());
            lines.append(paragraph.mid(line.textStart(), line.textLength()));
        }
        layout.endLayout();
        if (layout.lineCount() == 0) lines.append(QString());  // an empty paragraph gets a line of its own
    }
    return afx_qt::to_8bit(lines.join(QLatin1Char('\n')));
}

// A box runs its own loop inside the action, so it is looked for from a
// timer, every few milliseconds until the action returns.
void answer_when_shown(const std::shared_ptr<BoxAnswers>& answers) {
    QTimer::singleShot(10, [answers] {
        if (answers->done) return;
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box != nullptr && box->isVisible()) {
            const std::string text = shown_lines(box);
            if (answers->next == answers->buttons.size()) {
                ADD_FAILURE() << "a message box nobody answers: " << text;
                QTest::keyClick(box, Qt::Key_Escape);
            } else {
                answers->texts.push_back(text);
                const int id = answers->buttons[answers->next++];
                if (QAbstractButton* button = box->button(standard_button(id))) {
                    QTest::mouseClick(button, Qt::LeftButton);
                } else {
                    ADD_FAILURE() << "no button " << id << " in the message box " << text;
                    QTest::keyClick(box, Qt::Key_Escape);
                }
            }
        }
        answer_when_shown(answers);
    });
}

}  // namespace

std::vector<std::string> answer_message_boxes(const std::vector<int>& buttons, const std::function<void()>& action) {
    auto answers = std::make_shared<BoxAnswers>();
    answers->buttons = buttons;
    answer_when_shown(answers);
    action();
    answers->done = true;
    if (answers->next < buttons.size()) {
        ADD_FAILURE() << buttons.size() << " message boxes expected, " << answers->next << " came";
    }
    return answers->texts;
}

int run_modal(CDialog& dialog, const std::function<void()>& body) {
    QTimer::singleShot(0, [&] {
        QWidget* window = afx_qt::widget(dialog.GetSafeHwnd());
        if (window == nullptr) return;
        if (!QTest::qWaitForWindowActive(window)) ADD_FAILURE() << "the dialog never became active";
        body();
        if (dialog.GetSafeHwnd() != nullptr && window->isVisible()) dialog.EndDialog(IDCANCEL);
    });
    return dialog.DoModal();
}

void click(int id) {
    settle();
    if (QWidget* widget = control(id)) click_at(widget, widget->rect().center());
}

void type(const std::string& text) {
    QTest::keyClicks(key_target(), afx_qt::from_8bit(text));
}

namespace {

struct Stroke {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
};

Stroke stroke_of(Key key) {
    static const Stroke strokes[] = {
        {Qt::Key_Return, Qt::NoModifier},     {Qt::Key_Escape, Qt::NoModifier},    {Qt::Key_Tab, Qt::NoModifier},
        {Qt::Key_Backtab, Qt::ShiftModifier}, {Qt::Key_Up, Qt::NoModifier},        {Qt::Key_Down, Qt::NoModifier},
        {Qt::Key_Left, Qt::NoModifier},       {Qt::Key_Right, Qt::NoModifier},     {Qt::Key_Home, Qt::NoModifier},
        {Qt::Key_End, Qt::NoModifier},        {Qt::Key_Backspace, Qt::NoModifier}, {Qt::Key_Space, Qt::NoModifier},
        {Qt::Key_Down, Qt::AltModifier},      {Qt::Key_Space, Qt::AltModifier},    {Qt::Key_F1, Qt::NoModifier},
    };
    return strokes[static_cast<int>(key)];
}

}  // namespace

void press(Key key) {
    const Stroke stroke = stroke_of(key);
    QTest::keyClick(key_target(), stroke.key, stroke.modifiers);
}

bool wait_cursor_shown() {
    const QCursor* cursor = QApplication::overrideCursor();
    return cursor != nullptr && cursor->shape() == Qt::WaitCursor;
}

void post_key(Key key) {
    const Stroke stroke = stroke_of(key);
    QWidget* target = QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : active_dialog();
    QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyPress, stroke.key, stroke.modifiers));
    QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyRelease, stroke.key, stroke.modifiers));
}

void post_click(int id) {
    QWidget* target = control(id);
    if (target == nullptr) return;
    const QPointF middle = QRectF(target->rect()).center();
    const QPointF global = target->mapToGlobal(middle);
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QCoreApplication::postEvent(
            target, new QMouseEvent(type, middle, global, Qt::LeftButton,
                                    type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier));
    }
}

void type_into(int id, const std::string& text) {
    click(id);
    type(text);
}

void choose_from_system_menu(const std::string& entry, const std::function<void()>& inside) {
    const QString wanted = afx_qt::from_8bit(entry);
    QTimer::singleShot(0, [wanted, inside] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr) {
            ADD_FAILURE() << "no system menu open";
            return;
        }
        for (QAction* action : menu->actions()) {
            if (action->text() == wanted) {
                menu->setActiveAction(action);
                if (inside) QTimer::singleShot(0, inside);
                QTest::keyClick(menu, Qt::Key_Return);
                return;
            }
        }
        menu->close();
        ADD_FAILURE() << "no system-menu entry " << wanted.toStdString();
    });
    press(Key::AltSpace);
}

// The caption is the window manager's, if any: the offscreen platform and a
// bare X server have none.
bool types_beyond_ascii() {
    return false;
}

bool caption_draggable() {
    return false;
}

void drag_caption(int, int) {
    ADD_FAILURE() << "no caption of the toolkit's to drag";
}

bool has_help_engine() {
    return false;
}

std::optional<std::string> close_help_viewer() {
    return std::nullopt;
}

void click_list_entry(int id, int index) {
    auto* combo = qobject_cast<QComboBox*>(control(id));
    if (combo == nullptr || !combo->view()->isVisible()) {
        ADD_FAILURE() << "the list of " << id << " is not dropped down";
        return;
    }
    QAbstractItemView* view = combo->view();
    const QRect entry = view->visualRect(combo->model()->index(index, combo->modelColumn()));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, entry.center());
}

int focused_control() {
    settle();
    QWidget* dialog = active_dialog();
    for (QWidget* widget = QApplication::focusWidget(); widget != nullptr && widget != dialog;
         widget = widget->parentWidget()) {
        const QVariant id = widget->property(afx_qt::kControlId);
        if (id.isValid()) return id.toInt();
    }
    return 0;
}

std::string control_text(int id) {
    QWidget* widget = control(id);
    return widget != nullptr ? afx_backend::window_text(afx_qt::handle(widget)) : std::string();
}

int combo_selection(int id) {
    QWidget* widget = control(id);
    return widget != nullptr ? afx_backend::combo_selection(afx_qt::handle(widget)) : CB_ERR;
}

bool combo_dropped(int id) {
    auto* combo = qobject_cast<QComboBox*>(control(id));
    return combo != nullptr && combo->view()->isVisible();
}

std::vector<std::string> dialog_texts() {
    std::vector<std::string> texts;
    QWidget* dialog = active_dialog();
    if (dialog == nullptr) return texts;
    for (QWidget* child : dialog->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (child->property(afx_qt::kControlId).isValid())
            texts.push_back(afx_backend::window_text(afx_qt::handle(child)));
    }
    return texts;
}

std::string dialog_caption() {
    QWidget* dialog = active_dialog();
    return dialog != nullptr ? afx_qt::to_8bit(dialog->windowTitle()) : std::string();
}

bool is_visible(const CDialog& dialog) {
    return dialog.GetSafeHwnd() != nullptr && afx_qt::widget(dialog.GetSafeHwnd())->isVisible();
}

Point dialog_position() {
    QWidget* dialog = active_dialog();
    const QPoint corner = dialog != nullptr ? dialog->frameGeometry().topLeft() : QPoint();
    return {corner.x(), corner.y()};
}

}  // namespace afx_test
