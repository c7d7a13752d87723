// SPDX-License-Identifier: MIT
#include "platform/qt/combo_box.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include "platform/common/backend.h"
#include "platform/qt/handles.h"

DropDownComboBox::DropDownComboBox(QWidget* parent) : QComboBox(parent) {
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);  // typed text never joins the list
    setDuplicatesEnabled(true);
    setCompleter(nullptr);
    // Qt selects the entry matching the field's text when editing finishes.
    QObject::disconnect(lineEdit(), &QLineEdit::editingFinished, this, nullptr);
    connect(lineEdit(), &QLineEdit::textEdited, this, [this] {
        if (dropped_) {
            selectInListFromText();
        } else {
            deselectKeepingText();
        }
    });
    view()->installEventFilter(this);
}

int DropDownComboBox::addEntry(const QString& text) {
    // Adding to an empty editable combo box would select the entry.
    const QSignalBlocker quiet(this);
    const int previous = currentIndex();
    const QString edit_text = currentText();
    addItem(text);
    if (previous == -1) {
        setCurrentIndex(-1);
        setEditText(edit_text);
    }
    return count() - 1;
}

void DropDownComboBox::deselectKeepingText() {
    if (currentIndex() == -1) return;
    const QString text = lineEdit()->text();
    const int cursor = lineEdit()->cursorPosition();
    const QSignalBlocker quiet_field(lineEdit());
    setCurrentIndex(-1);
    lineEdit()->setText(text);
    lineEdit()->setCursorPosition(cursor);
}

void DropDownComboBox::selectInListFromText() {
    const QString text = lineEdit()->text();
    const int match = text.isEmpty() ? -1 : findText(text, Qt::MatchStartsWith);
    view()->setCurrentIndex(match >= 0 ? model()->index(match, modelColumn()) : QModelIndex());
}

void DropDownComboBox::showPopup() {
    selection_before_drop_ = currentIndex();
    dropped_ = true;
    QComboBox::showPopup();
    // With nothing selected the list shows no entry; Down then takes the first.
    if (currentIndex() == -1) view()->setCurrentIndex(QModelIndex());
}

// Closing the list keeps the entry it shows selected, whichever way it closes
// (Escape restores the selection before the drop first).
void DropDownComboBox::hidePopup() {
    dropped_ = false;
    const int shown = view()->currentIndex().isValid() ? view()->currentIndex().row() : -1;
    QComboBox::hidePopup();
    if (shown != currentIndex()) {
        if (shown >= 0) {
            setCurrentIndex(shown);
        } else {
            deselectKeepingText();
        }
    }
}

// While the list is dropped down the keys reach its view; text keys belong to
// the field, and the list follows what the field holds.
bool DropDownComboBox::eventFilter(QObject* watched, QEvent* event) {
    if (watched != view() || event->type() != QEvent::KeyPress) return QComboBox::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    switch (key->key()) {
        case Qt::Key_Escape: {
            const int before = selection_before_drop_;
            view()->setCurrentIndex(before >= 0 ? model()->index(before, modelColumn()) : QModelIndex());
            hidePopup();
            return true;
        }
        case Qt::Key_Return:
        case Qt::Key_Enter:
            hidePopup();
            return true;
        case Qt::Key_Backspace:
        case Qt::Key_Delete:
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Home:
        case Qt::Key_End:
            QCoreApplication::sendEvent(lineEdit(), event);
            return true;
        default:
            if (key->text().isEmpty() || !key->text().at(0).isPrint()) return false;
            QCoreApplication::sendEvent(lineEdit(), event);
            return true;
    }
}

namespace afx_backend {

int combo_add_string(HWND combo, const std::string& text) {
    auto* box = dynamic_cast<DropDownComboBox*>(afx_qt::widget(combo));
    return box != nullptr ? box->addEntry(afx_qt::from_8bit(text)) : CB_ERR;
}

int combo_selection(HWND combo) {
    auto* box = dynamic_cast<DropDownComboBox*>(afx_qt::widget(combo));
    return box != nullptr ? box->selection() : CB_ERR;
}

std::string combo_entry(HWND combo, int index) {
    auto* box = qobject_cast<QComboBox*>(afx_qt::widget(combo));
    return box != nullptr && index >= 0 && index < box->count() ? afx_qt::to_8bit(box->itemText(index)) : std::string();
}

}  // namespace afx_backend
