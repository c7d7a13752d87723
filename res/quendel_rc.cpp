// SPDX-License-Identifier: MIT
// Quendel's resource script: dialogs, combo-box data, strings, icon, version.

#include "base/panel_placeholders.h"
#include "platform/resources.h"
#include "quendel_version.h"
#include "res/resource.h"

namespace {

// The main dialog's text labels and its four value fields (speed, L1 code, L1 data, L2 size) use
// this style. SS_LEFT left-aligns the text. WS_GROUP makes each such control start a new control
// group, so moving between controls with the arrow keys stops at it. The About box spells out its
// own static styles instead of using this one.
constexpr DWORD kStatic = SS_LEFT | WS_GROUP;
// The two Browse buttons and Apply PATCH use this style. WS_TABSTOP puts each in the Tab order,
// which Windows takes from the order the controls are listed in the template. None of these is
// BS_DEFPUSHBUTTON, so the main dialog's template marks no button as the default; the About box's
// OK is the only one marked that way.
constexpr DWORD kButton = BS_PUSHBUTTON | WS_TABSTOP;
// The input and output name fields use this style. ES_AUTOHSCROLL scrolls the text sideways as it
// is typed, so a path wider than the 185-unit box is still accepted instead of stopping at its
// right edge. WS_BORDER draws the frame and WS_TABSTOP makes the fields reachable by Tab. Because
// of the listing order, Tab goes from the input field to the output field before it reaches either
// Browse button.
constexpr DWORD kEdit = ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;

// clang-format off
const std::vector<DialogTemplate> kDialogs = {
    {IDD_ABOUTBOX, "About Quendel", "MS Sans Serif", 8, 400, 0, 0, 235, 65,
     DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU, 0,
     {
         {ControlKind::Icon,       IDC_STATIC, "128",                       11, 17,  20, 20, SS_ICON},
         {ControlKind::Static,     IDC_STATIC, "Quendel Version " QUENDEL_VERSION, 40, 13, 119,  8, SS_LEFT | SS_NOPREFIX},
         {ControlKind::Static,     IDC_STATIC, "(c) Quendel authors",       40, 25,  70,  8, SS_LEFT},
         {ControlKind::Static,     IDC_STATIC, "Mail: see the README",     133, 31,  84,  8, SS_LEFT},
         {ControlKind::Static,     IDC_STATIC, "Keep the original image!", 120, 42, 108,  8, SS_LEFT},
         {ControlKind::PushButton, IDOK,       "OK",                       178,  7,  50, 14, BS_DEFPUSHBUTTON | WS_GROUP | WS_TABSTOP},
     }},
    {IDD_MAIN, "Quendel", "Verdana", 8, 400, 0, 0, 209, 286,
     DS_SETFONT | WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, WS_EX_APPWINDOW,
     {
         {ControlKind::Edit,       IDC_INPUT_NAME,    "",                                   10, 121, 185, 15, kEdit},
         {ControlKind::Edit,       IDC_OUTPUT_NAME,   "",                                   10, 160, 185, 15, kEdit},
         {ControlKind::Static,     IDC_STATIC,        "Input BIOS File :",                  10, 105,  75,  8, kStatic},
         {ControlKind::Static,     IDC_STATIC,        "Output BIOS File:",                  10, 145,  70, 10, kStatic},
         {ControlKind::PushButton, IDC_BROWSE_INPUT,  "Browse",                            145, 100,  50, 15, kButton},
         {ControlKind::Static,     IDC_STATIC,        "Select L2 cache setting  divider:",  20, 195, 110, 10, kStatic},
         {ControlKind::PushButton, IDC_APPLY_PATCH,   "Apply PATCH",                       140,  50,  55, 15, kButton},
         {ControlKind::Static,     IDC_STATIC,        "Quendel v" QUENDEL_VERSION,          130,  70,  75, 10, kStatic},
         {ControlKind::Static,     IDC_STATIC,        "Change L2 athlon cache divider without soldering ", 20, 10, 175, 10, kStatic},
         {ControlKind::PushButton, IDC_BROWSE_OUTPUT, "Browse",                            145, 140,  50, 14, kButton},
         {ControlKind::ComboBox,   IDC_DIVIDER,       "",                                  135, 190,  47, 46,
          CBS_DROPDOWN | CBS_NOINTEGRALHEIGHT | WS_TABSTOP},
         {ControlKind::Static,     IDC_STATIC,        "Made by",                           106, 220,  78,  8, kStatic},
         {ControlKind::Static,     IDC_STATIC,        "Credits:",                           30, 225,  36,  8, kStatic},
         {ControlKind::Static,     IDC_STATIC,        "the Quendel authors",                90, 230, 106,  8, kStatic},
         {ControlKind::Static,     IDC_STATIC,        "Contact:",                           15, 235,  54,  8, kStatic},
         {ControlKind::Static,     IDC_STATIC,        "see README",                        121, 241,  45,  8, kStatic},
         {ControlKind::Static,     IDC_STATIC,        "Keep your original BIOS image safe.", 25, 260, 162,  8, kStatic},
         {ControlKind::Static,     IDC_STATIC,        "News: the project page",             50, 270, 100,  8, kStatic},
         {ControlKind::Static,     IDC_STATIC,        "Speed :",                            20,  45,  27,  8, kStatic},
         {ControlKind::GroupBox,   IDC_PROCESSOR,     quendel::kUnknownProcessor,           10,  30, 115, 60, BS_GROUPBOX},
         {ControlKind::Static,     IDC_STATIC,        "L1 Data Cache:",                     20,  65,  52,  8, kStatic},
         {ControlKind::Static,     IDC_STATIC,        "L1 Inst Cache:",                     20,  55,  49,  8, kStatic},
         {ControlKind::Static,     IDC_STATIC,        "L2 Cache",                           20,  75,  31,  8, kStatic},
         {ControlKind::Static,     IDC_SPEED,         quendel::kUnknownSpeed,               75,  45,  40, 10, kStatic},
         {ControlKind::Static,     IDC_L1_CODE,       quendel::kUnknownSize,                75,  55,  40, 10, kStatic},
         {ControlKind::Static,     IDC_L1_DATA,       quendel::kUnknownSize,                75,  65,  40, 10, kStatic},
         {ControlKind::Static,     IDC_L2_SIZE,       quendel::kUnknownSize,                75,  75,  40, 10, kStatic},
     }},
};

// The divider list. Its labels are looked up in kDividerSettings: a label
// the table lacks makes "Apply PATCH" silently do nothing.
const std::vector<DialogInit> kDialogInits = {
    {IDD_MAIN, {
        {IDC_DIVIDER, DLGINIT_ADDSTRING, "1/2"},
        {IDC_DIVIDER, DLGINIT_ADDSTRING, "2/5"},
        {IDC_DIVIDER, DLGINIT_ADDSTRING, "1/3"},
    }},
};

// These are strings looked up by id. In Windows menu and label text an ampersand is not shown: it
// underlines the next letter, here the A, as the access key. Showing a literal ampersand takes two
// of them.
const std::vector<StringResource> kStrings = {
    {IDS_ABOUTBOX, "&About Quendel..."},
};

// A processor die with its L2 cache block. Palette: 0 black, 2 green,
// 3 olive, 6 teal, 7 silver, 8 grey, a lime, b yellow.
const std::vector<IconResource> kIcons = {
    {IDR_MAINFRAME, {
        {32, {
            "................................",
            "........7..7..7..7..7..7........",
            "........7..7..7..7..7..7........",
            "........7..7..7..7..7..7........",
            "........7..7..7..7..7..7........",
            ".....8888888888888888888888.....",
            ".....8700000000000000000008.....",
            ".777780000000000000000000087777.",
            ".....8002222200000000000008.....",
            ".....8002aaa200000000000008.....",
            ".77778002aaa2000000000000087777.",
            ".....8002aaa200000000000008.....",
            ".....8002222200000000000008.....",
            ".777780000000333333333333087777.",
            ".....800000003bbb6bbb6bb308.....",
            ".....800000003bbb6bbb6bb308.....",
            ".7777800000003bbb6bbb6bb3087777.",
            ".....8000000036666666666308.....",
            ".....800000003bbb6bbb6bb308.....",
            ".7777800000003bbb6bbb6bb3087777.",
            ".....800000003bbb6bbb6bb308.....",
            ".....8000000036666666666308.....",
            ".7777800000003bbb6bbb6bb3087777.",
            ".....800000003bbb6bbb6bb308.....",
            ".....8000000033333333333308.....",
            ".....8000000000000000000008.....",
            ".....8888888888888888888888.....",
            "........7..7..7..7..7..7........",
            "........7..7..7..7..7..7........",
            "........7..7..7..7..7..7........",
            "........7..7..7..7..7..7........",
            "................................",
        }},
        {16, {
            "................",
            ".....7.7.7.7....",
            ".....7.7.7.7....",
            "...8888888888...",
            "...8700000008...",
            ".7780aa00000877.",
            "...80aa333338...",
            ".778003bbbb3877.",
            "...8003bbbb38...",
            ".778003bbbb3877.",
            "...8003bbbb38...",
            "...8003333338...",
            "...8888888888...",
            ".....7.7.7.7....",
            ".....7.7.7.7....",
            "................",
        }},
    }},
};
// clang-format on

}  // namespace

// 1.0.0.1 is the dialog program's own fixed version resource, whatever the
// release: it does not follow QUENDEL_VERSION.
const VersionInfo kVersionInfo = {
    {1, 0, 0, 1},
    {1, 0, 0, 1},
    "The Quendel authors",
    "Quendel MFC Application",
    "Quendel",
    "Copyright (C) the Quendel authors",
    "Quendel.EXE",
    "Quendel Application",
};

// Returns the dialogs, their combo-box data, the strings and the icons as one table; the version
// data stays outside it and is reached through kVersionInfo. The table is a function-local static:
// it is built on the first call and shared by every later one. C++ runs that first construction
// once, even when several threads call at the same moment.
const ResourceTable& afx_layer::resources() {
    // The table is built from the four vectors in this file's anonymous namespace, so this
    // function is the only way other files reach them.
    static const ResourceTable table{kDialogs, kDialogInits, kStrings, kIcons};
    // The reference stays valid until the program exits, so callers may keep it.
    return table;
}
