// SPDX-License-Identifier: MIT
#pragma once
// Resource data as the program's resource script declares it: dialog
// templates, their initialisation data, strings and icons.

#include <cstdint>
#include <vector>

#include "platform/mfc.h"

enum class ControlKind { Edit, PushButton, Static, GroupBox, ComboBox, Icon };

/// One control of a dialog template; position and size in dialog units.
struct DialogControl {
    ControlKind kind;
    int id;            ///< -1 for statics the program never addresses
    const char* text;  ///< for an icon control, the icon's resource id in decimal
    short x, y, cx, cy;
    DWORD style;
};

struct DialogTemplate {
    UINT id;
    const char* caption;
    const char* font_face;
    int font_points;
    int font_weight;
    short x, y, cx, cy;
    DWORD style;
    DWORD ex_style;
    std::vector<DialogControl> controls;
};

/// The initialisation-data code for adding a list entry to a combo box
/// (the 16-bit CB_ADDSTRING).
constexpr UINT DLGINIT_ADDSTRING = 0x0403;

/// One message the framework sends a control before the dialog's first data exchange.
struct DialogInitEntry {
    int control_id;
    UINT message;  ///< DLGINIT_ADDSTRING
    const char* data;
};

struct DialogInit {
    UINT dialog_id;
    std::vector<DialogInitEntry> entries;
};

/// A 16-colour image: one character per pixel, '0'..'9' and 'a'..'f' index
/// the 16-colour palette, '.' is transparent.
struct IconImage {
    int size;
    std::vector<const char*> rows;
};

/// The standard 16-colour palette the icon images index, as 0xAARRGGBB: the
/// dialogs draw with it, and the Windows icon file carries it.
constexpr std::uint32_t kIconPalette[16] = {
    0xFF000000, 0xFF800000, 0xFF008000, 0xFF808000, 0xFF000080, 0xFF800080, 0xFF008080, 0xFFC0C0C0,
    0xFF808080, 0xFFFF0000, 0xFF00FF00, 0xFFFFFF00, 0xFF0000FF, 0xFFFF00FF, 0xFF00FFFF, 0xFFFFFFFF,
};

/// The palette index one pixel's character names, or -1 where it is transparent.
constexpr int icon_palette_index(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

struct IconResource {
    UINT id;
    std::vector<IconImage> images;
};

struct StringResource {
    UINT id;
    const char* text;
};

/// Everything the program's resource script holds.
struct ResourceTable {
    const std::vector<DialogTemplate>& dialogs;
    const std::vector<DialogInit>& dialog_inits;
    const std::vector<StringResource>& strings;
    const std::vector<IconResource>& icons;
};

namespace afx_layer {

/// Defined by the program's resources.
const ResourceTable& resources();

const DialogTemplate* find_dialog_template(UINT id);
const DialogInit* find_dialog_init(UINT id);
const IconResource* find_icon(UINT id);

}  // namespace afx_layer
