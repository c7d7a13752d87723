// SPDX-License-Identifier: MIT
#include "platform/resources.h"

namespace afx_layer {

// Each lookup below scans its list linearly and returns the first entry with the id, so a
// duplicate id shadows later ones; nullptr when none matches.
const DialogTemplate* find_dialog_template(UINT id) {
    for (const DialogTemplate& dialog : resources().dialogs) {
        if (dialog.id == id) return &dialog;
    }
    return nullptr;
}

const DialogInit* find_dialog_init(UINT id) {
    for (const DialogInit& init : resources().dialog_inits) {
        if (init.dialog_id == id) return &init;
    }
    return nullptr;
}

const IconResource* find_icon(UINT id) {
    for (const IconResource& icon : resources().icons) {
        if (icon.id == id) return &icon;
    }
    return nullptr;
}

}  // namespace afx_layer
