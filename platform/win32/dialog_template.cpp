// SPDX-License-Identifier: MIT
#include "platform/win32/dialog_template.h"

#include <cstdlib>
#include <string>

#include "base/utf16.h"

namespace afx_win32 {
namespace {

// The system's predefined control classes, by atom.
constexpr std::uint16_t kButton = 0x0080;
constexpr std::uint16_t kEdit = 0x0081;
constexpr std::uint16_t kStatic = 0x0082;
constexpr std::uint16_t kComboBox = 0x0085;

// Static and Icon leave the switch, and so does any value the cases do not name; all of them get
// the Static atom.
std::uint16_t class_atom(ControlKind kind) {
    switch (kind) {
        case ControlKind::PushButton:
        case ControlKind::GroupBox:
            return kButton;
        case ControlKind::Edit:
            return kEdit;
        case ControlKind::ComboBox:
            return kComboBox;
        case ControlKind::Static:
        case ControlKind::Icon:
            break;
    }
    return kStatic;
}

// The writer appends words in order and keeps nothing else. A dword goes low word first, so
// 0x00010002 becomes 0x0002 then 0x0001.
class TemplateWriter {
public:
    void word(std::uint16_t value) { words_.push_back(value); }
    void dword(DWORD value) {
        word(static_cast<std::uint16_t>(value & 0xFFFF));
        word(static_cast<std::uint16_t>(value >> 16));
    }
    // A negative short keeps its bit pattern: -1 is written as 0xFFFF.
    void coordinate(short value) { word(static_cast<std::uint16_t>(value)); }
    // A null text is written as the empty string, a single zero word.
    void text(const char* utf8) {
        for (wchar_t c : quendel::utf8_to_shown(utf8 != nullptr ? utf8 : "")) word(static_cast<std::uint16_t>(c));
        word(0);
    }
    // The 0xFFFF marker tells the dialog manager that a number follows in place of a string.
    void ordinal(std::uint16_t value) {
        word(0xFFFF);
        word(value);
    }
    // Items start on 32-bit boundaries.
    void align() {
        // The count is in words, so an odd count pads with one zero word.
        if (words_.size() % 2 != 0) word(0);
    }
    std::vector<std::uint16_t> take() { return std::move(words_); }

private:
    std::vector<std::uint16_t> words_;
};

}  // namespace

std::vector<std::uint16_t> dialog_template_ex(const DialogTemplate& dialog) {
    TemplateWriter out;
    out.word(1);       // version
    out.word(0xFFFF);  // an extended template
    out.dword(0);      // help id
    out.dword(dialog.ex_style);
    out.dword(dialog.style & ~WS_VISIBLE);
    out.word(static_cast<std::uint16_t>(dialog.controls.size()));
    out.coordinate(dialog.x);
    out.coordinate(dialog.y);
    out.coordinate(dialog.cx);
    out.coordinate(dialog.cy);
    out.word(0);  // no menu
    out.word(0);  // the system's dialog class
    out.text(dialog.caption);
    // The font block is written only under DS_SETFONT, because the dialog manager reads it only
    // then.
    if ((dialog.style & DS_SETFONT) != 0) {
        out.word(static_cast<std::uint16_t>(dialog.font_points));
        out.word(static_cast<std::uint16_t>(dialog.font_weight));
        // The low byte is the italic flag (0) and the high byte is the character set.
        out.word(DEFAULT_CHARSET << 8);  // not italic, then the character set
        out.text(dialog.font_face);
    }
    for (const DialogControl& control : dialog.controls) {
        out.align();
        out.dword(0);  // help id
        out.dword(0);  // no extended style
        // What a resource compiler gives every control: a visible child.
        out.dword(control.style | WS_CHILD | WS_VISIBLE);
        out.coordinate(control.x);
        out.coordinate(control.y);
        out.coordinate(control.cx);
        out.coordinate(control.cy);
        out.dword(static_cast<DWORD>(control.id));
        out.ordinal(class_atom(control.kind));
        // An icon's text holds its resource number in decimal: "128" is written as 0xFFFF, 128,
        // and text atoi cannot read gives 0.
        if (control.kind == ControlKind::Icon) {
            out.ordinal(static_cast<std::uint16_t>(std::atoi(control.text)));
        } else {
            out.text(control.text);
        }
        // This is the size of the extra creation data, and it is always zero here.
        out.word(0);  // no creation data
    }
    return out.take();
}

}  // namespace afx_win32
