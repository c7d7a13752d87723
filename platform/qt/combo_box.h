#pragma once

#include <QComboBox>

/// A drop-down combo box that selects as the system's does: only choosing
/// an entry from the list (mouse or arrow keys) selects it. Editing the field
/// while the list is closed drops the selection; typing while the list is
/// dropped down moves the list's selection to the first entry the text begins.
/// Nothing is completed inline and nothing is matched when the field loses focus.
class DropDownComboBox final : public QComboBox {
public:
    explicit DropDownComboBox(QWidget* parent);

    /// Adds an entry at the end without selecting anything.
    int addEntry(const QString& text);
    /// The selected entry, or -1.
    int selection() const { return currentIndex(); }

    void showPopup() override;
    void hidePopup() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void deselectKeepingText();
    void selectInListFromText();

    bool dropped_ = false;
    int selection_before_drop_ = -1;
};
