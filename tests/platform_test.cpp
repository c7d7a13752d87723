// SPDX-License-Identifier: MIT
// What the framework layer does without a toolkit: resources, icon images,
// the application title.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "patch/routines/routines.h"
#include "platform/common/palette.h"
#include "platform/mfc.h"
#include "platform/resources.h"
#include "res/resource.h"

namespace {

TEST(Resources, IconImagesAreSquareAndUseTheSixteenColourPalette) {
    const IconResource* icon = afx_layer::find_icon(IDR_MAINFRAME);
    ASSERT_NE(icon, nullptr);
    std::vector<int> sizes;
    for (const IconImage& image : icon->images) {
        sizes.push_back(image.size);
        ASSERT_EQ(image.rows.size(), static_cast<std::size_t>(image.size));
        for (const char* row : image.rows) {
            EXPECT_EQ(std::string(row).size(), static_cast<std::size_t>(image.size)) << row;
            EXPECT_EQ(std::string(row).find_first_not_of(".0123456789abcdef"), std::string::npos) << row;
        }
    }
    EXPECT_EQ(sizes, (std::vector<int>{32, 16}));
}

TEST(Resources, IconPixelsTakeThePaletteColourOrAreTransparent) {
    const IconImage image{4, {".07f", "9abc", "..", "1234"}};
    struct Case {
        int x, y;
        std::optional<std::uint32_t> colour;
    };
    const Case cases[] = {
        {0, 0, std::nullopt}, {1, 0, 0xFF000000},   {2, 0, 0xFFC0C0C0},    {3, 0, 0xFFFFFFFF},
        {0, 1, 0xFFFF0000},   {1, 1, 0xFF00FF00},   {2, 1, 0xFFFFFF00},    {3, 1, 0xFF0000FF},
        {1, 3, 0xFF008000},   {3, 3, 0xFF000080},   {3, 2, std::nullopt},  // beyond a short row
        {4, 0, std::nullopt}, {0, 4, std::nullopt}, {-1, 0, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(afx_layer::icon_pixel(image, c.x, c.y), c.colour) << c.x << ',' << c.y;
}

// The dialog's list and the patch's table must name the same dividers in the
// same order: a label the table lacks makes "Apply PATCH" silently do nothing.
TEST(Resources, DividerListMatchesTheDividerTable) {
    const DialogInit* init = afx_layer::find_dialog_init(IDD_MAIN);
    ASSERT_NE(init, nullptr);
    std::vector<std::string> listed;
    for (const DialogInitEntry& entry : init->entries) {
        if (entry.control_id == IDC_DIVIDER && entry.message == DLGINIT_ADDSTRING) listed.emplace_back(entry.data);
    }
    std::vector<std::string> table;
    for (const quendel::DividerSetting& setting : quendel::kDividerSettings) table.emplace_back(setting.label);
    EXPECT_EQ(listed, table);
    for (const std::string& label : listed) EXPECT_NE(quendel::find_divider_setting(label.c_str()), nullptr) << label;
}

TEST(Resources, EveryTemplateControlIdIsUniqueAndTheStringTableHoldsTheAboutEntry) {
    for (UINT id : {IDD_MAIN, IDD_ABOUTBOX}) {
        const DialogTemplate* dialog = afx_layer::find_dialog_template(id);
        ASSERT_NE(dialog, nullptr) << id;
        std::set<int> ids;
        for (const DialogControl& control : dialog->controls) {
            if (control.id == IDC_STATIC) continue;
            EXPECT_TRUE(ids.insert(control.id).second) << control.id;
        }
    }
    CString text;
    EXPECT_TRUE(text.LoadString(IDS_ABOUTBOX));
    EXPECT_EQ(text, "&About Quendel...");
    EXPECT_FALSE(text.LoadString(IDS_ABOUTBOX + 1000));
}

TEST(AppTitle, IsTheModuleNameWithoutFolderAndExtension) {
    const std::pair<const char*, const char*> cases[] = {
        {"/usr/bin/Quendel", "Quendel"}, {"C:\\Tools\\QUENDEL.EXE", "QUENDEL"}, {"A:Quendel.v1.exe", "Quendel.v1"},
        {"Quendel", "Quendel"},          {"/opt/q.d/Quendel", "Quendel"},
    };
    for (const auto& [path, title] : cases) EXPECT_EQ(afx_layer::title_from_module_path(path), title) << path;
}

}  // namespace
