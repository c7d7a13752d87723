// SPDX-License-Identifier: MIT
// The dialogs driven as a user drives them: control ids, texts, keys, clicks
// and the message boxes they show. Nothing here knows the toolkit, so every
// backend runs these scenarios unchanged.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/testing/test_driver.h"
#include "quendel_version.h"
#include "tests/test_support.h"
#include "tests/ui_fixture.h"
#include "ui/BiosPatchDlg.h"

namespace {

using afx_test::Key;
using afx_test::MessageBoxRecord;
using quendel::test::Bytes;

// A way of working the divider combo box, and what its field and selection
// then are; "Apply PATCH" must agree with the selection, never with the field.
struct DividerCase {
    const char* what;
    void (*steps)();
    std::string field;
    int selection;
};

class Scenario : public DialogTest {
protected:
    static void expect_divider_cases(const std::vector<DividerCase>& cases);

    static void expect_moved_by(afx_test::Point from, afx_test::Point to, int dx, int dy) {
        EXPECT_EQ(to.x - from.x, dx) << "moved to (" << to.x << ", " << to.y << ")";
        EXPECT_EQ(to.y - from.y, dy) << "moved to (" << to.x << ", " << to.y << ")";
    }

    // Focuses the divider field with a click, then presses Down `index + 1`
    // times: the first press selects the first entry.
    static void select_divider(int index) {
        afx_test::click(IDC_DIVIDER);
        for (int i = 0; i <= index; ++i) afx_test::press(Key::Down);
    }
};

TEST_F(Scenario, MessageBoxCaptionIsTheExecutablesName) {
    EXPECT_EQ(AfxGetApp()->m_pszAppName, "ui_scenario_test");
}

TEST_F(Scenario, PanelShowsTheProbeOnAmdAndPlaceholdersElsewhere) {
    struct Case {
        quendel::test::FakeCpu cpu;
        std::vector<std::string> texts;  // group box, speed, L1 code, L1 data, L2
    };
    const Case cases[] = {
        {quendel::test::FakeCpu(), {"AMD Athlon(tm) Processor", "1001 Mhz", "32 Kb", "64 Kb", "512 Kb"}},
        {quendel::test::intel_cpu(), {"Procesor not supported", "unknow Mhz", "unknow KB", "unknow KB", "unknow KB"}},
    };
    for (const Case& c : cases) {
        quendel::test::FakeCpu probe = c.cpu;
        quendel::cpu_set_ops(&probe);
        CBiosPatchDlg dlg;
        afx_test::run_modal(dlg, [&] {
            const int ids[] = {IDC_PROCESSOR, IDC_SPEED, IDC_L1_CODE, IDC_L1_DATA, IDC_L2_SIZE};
            for (int i = 0; i < 5; ++i) {
                EXPECT_EQ(afx_test::control_text(ids[i]), c.texts[static_cast<std::size_t>(i)]) << ids[i];
            }
        });
    }
}

TEST_F(Scenario, CaptionsAreTheTemplatesOwn) {
    CBiosPatchDlg dlg;
    afx_test::run_modal(dlg, [&] {
        EXPECT_EQ(afx_test::dialog_caption(), "Quendel");
        afx_test::choose_from_system_menu("&About Quendel...", [] {
            EXPECT_EQ(afx_test::dialog_caption(), "About Quendel");
            afx_test::press(Key::Escape);
        });
    });
}

TEST_F(Scenario, OpensWithFocusInTheInputFieldAndTabsInTemplateOrder) {
    CBiosPatchDlg dlg;
    afx_test::run_modal(dlg, [&] {
        const int forward[] = {IDC_INPUT_NAME,    IDC_OUTPUT_NAME, IDC_BROWSE_INPUT, IDC_APPLY_PATCH,
                               IDC_BROWSE_OUTPUT, IDC_DIVIDER,     IDC_INPUT_NAME};
        for (int id : forward) {
            EXPECT_EQ(afx_test::focused_control(), id);
            afx_test::press(Key::Tab);
        }
        afx_test::press(Key::ShiftTab);
        afx_test::press(Key::ShiftTab);
        EXPECT_EQ(afx_test::focused_control(), IDC_DIVIDER);
    });
}

TEST_F(Scenario, EnterInAFieldKeepsTheDialogOpenAndEscapeClosesIt) {
    CBiosPatchDlg dlg;
    const int result = afx_test::run_modal(dlg, [&] {
        for (int id : {IDC_INPUT_NAME, IDC_OUTPUT_NAME, IDC_DIVIDER}) {
            afx_test::click(id);
            afx_test::press(Key::Enter);
            EXPECT_TRUE(afx_test::is_visible(dlg)) << id;
        }
        afx_test::click(IDC_INPUT_NAME);
        afx_test::press(Key::Escape);
        EXPECT_FALSE(afx_test::is_visible(dlg));
    });
    EXPECT_EQ(result, IDCANCEL);
}

// None of the buttons is a default button: Enter presses the focused one.
TEST_F(Scenario, EnterOnAFocusedButtonPressesIt) {
    struct Case {
        int tabs;  // from the input field
        int button;
    };
    const Case cases[] = {{2, IDC_BROWSE_INPUT}, {3, IDC_APPLY_PATCH}, {4, IDC_BROWSE_OUTPUT}};
    for (const Case& c : cases) {
        CBiosPatchDlg dlg;
        afx_test::run_modal(dlg, [&] {
            afx_test::click(IDC_INPUT_NAME);
            for (int i = 0; i < c.tabs; ++i) afx_test::press(Key::Tab);
            ASSERT_EQ(afx_test::focused_control(), c.button);
            if (c.button != IDC_APPLY_PATCH) afx_test::answer_next_file_dialog("/images/chosen.bin");
            afx_test::press(Key::Enter);
            if (c.button == IDC_APPLY_PATCH) {
                EXPECT_EQ(afx_test::take_message_boxes(), boxes({box("Please, provide a input BIOS name", MB_OK)}));
            } else {
                const int field = c.button == IDC_BROWSE_INPUT ? IDC_INPUT_NAME : IDC_OUTPUT_NAME;
                EXPECT_EQ(afx_test::control_text(field), "/images/chosen.bin");
            }
            EXPECT_TRUE(afx_test::is_visible(dlg));
        });
    }
}

TEST_F(Scenario, BrowseFillsItsFieldAndRewritesBothFromTheMembers) {
    struct Case {
        int button;
        bool confirm;
        std::string input_after, output_after;
    };
    // Both fields hold typed text the members have not seen; only the chosen
    // path and the members' old values survive a Browse.
    const Case cases[] = {
        {IDC_BROWSE_INPUT, true, "/images/original.bin", ""},
        {IDC_BROWSE_INPUT, false, "", ""},
        {IDC_BROWSE_OUTPUT, true, "", "/images/patched.bin"},
        {IDC_BROWSE_OUTPUT, false, "", ""},
    };
    for (const Case& c : cases) {
        CBiosPatchDlg dlg;
        afx_test::run_modal(dlg, [&] {
            afx_test::type_into(IDC_INPUT_NAME, "typed in");
            afx_test::type_into(IDC_OUTPUT_NAME, "typed out");
            if (c.confirm) {
                afx_test::answer_next_file_dialog(c.input_after.empty() ? c.output_after : c.input_after);
            } else {
                afx_test::cancel_next_file_dialog();
            }
            afx_test::click(c.button);
            EXPECT_EQ(afx_test::control_text(IDC_INPUT_NAME), c.input_after) << c.button << c.confirm;
            EXPECT_EQ(afx_test::control_text(IDC_OUTPUT_NAME), c.output_after) << c.button << c.confirm;
        });
    }
}

// The file dialog's buffer holds 260 characters with the terminating zero,
// counted in UTF-16 as the system counts them: two for one beyond U+FFFF.
TEST_F(Scenario, BrowseTakesPathsUpTo259CharactersAndTreatsLongerOnesAsCancel) {
    struct Case {
        std::size_t length;
        bool taken;
        std::string letter = "x";
        std::size_t units = 1;  // of the letter
    };
    const Case cases[] = {{259, true},
                          {260, false},
                          {261, false},
                          {259, true, "\xC5\x82"},
                          {260, false, "\xC5\x82"},
                          {258, true, "\xF0\x9F\x98\x80", 2},
                          {260, false, "\xF0\x9F\x98\x80", 2}};
    for (const Case& c : cases) {
        CBiosPatchDlg dlg;
        afx_test::run_modal(dlg, [&] {
            afx_test::answer_next_file_dialog("/images/in.bin");
            afx_test::click(IDC_BROWSE_INPUT);
            std::string path = "/images/";
            for (std::size_t i = 0; i < (c.length - 8) / c.units; ++i) path += c.letter;
            afx_test::answer_next_file_dialog(path);
            afx_test::click(IDC_BROWSE_OUTPUT);
            EXPECT_EQ(afx_test::control_text(IDC_INPUT_NAME), "/images/in.bin") << c.length;
            EXPECT_EQ(afx_test::control_text(IDC_OUTPUT_NAME), c.taken ? path : "") << c.length;
        });
    }
}

TEST_F(Scenario, ApplyReportsEachCheckWithItsBoxType) {
    struct Case {
        std::string in, out;
        int divider;  // -1: none chosen
        MessageBoxRecord expected;
    };
    const Case cases[] = {
        {"", "", -1, box("Please, provide a input BIOS name", MB_OK)},
        {"a.bin", "", 0, box("Please, provide a output BIOS name", MB_OK)},
        {"a.bin", "a.bin", -1, box("Please, select a divider", MB_OK)},
        {"a.bin", "a.bin", 1, box("Input BIOS name must be different than Output BIOS name", MB_OK)},
        {"/no/such.bin", "/no/out.bin", 2, box("Can't open /no/such.bin!!!", MB_OK)},
        {"/proc/self/mem", "/tmp/quendel-ui-never.bin", 0,
         box("Can't read /proc/self/mem!!! Nothing was patched.", MB_ICONERROR)},
    };
    for (const Case& c : cases) {
        CBiosPatchDlg dlg;
        afx_test::run_modal(dlg, [&] {
            afx_test::type_into(IDC_INPUT_NAME, c.in);
            afx_test::type_into(IDC_OUTPUT_NAME, c.out);
            if (c.divider >= 0) select_divider(c.divider);
            afx_test::click(IDC_APPLY_PATCH);
            EXPECT_EQ(afx_test::take_message_boxes(), boxes({c.expected})) << c.in;
        });
    }
}

// Only choosing an entry from the list selects it; text in the field is
// never read. The apply command tells which: with no selection it asks for a
// divider, with one it goes on and fails to open the missing input.
void Scenario::expect_divider_cases(const std::vector<DividerCase>& cases) {
    for (const DividerCase& c : cases) {
        CBiosPatchDlg dlg;
        afx_test::run_modal(dlg, [&] {
            afx_test::type_into(IDC_INPUT_NAME, "/no/such.bin");
            afx_test::type_into(IDC_OUTPUT_NAME, "/no/out.bin");
            c.steps();
            EXPECT_EQ(afx_test::control_text(IDC_DIVIDER), c.field) << c.what;
            EXPECT_EQ(afx_test::combo_selection(IDC_DIVIDER), c.selection) << c.what;
            afx_test::click(IDC_APPLY_PATCH);
            const MessageBoxRecord expected = c.selection == CB_ERR ? box("Please, select a divider", MB_OK)
                                                                    : box("Can't open /no/such.bin!!!", MB_OK);
            EXPECT_EQ(afx_test::take_message_boxes(), boxes({expected})) << c.what;
            EXPECT_TRUE(afx_test::is_visible(dlg)) << c.what;
        });
    }
}

TEST_F(Scenario, OnlyAChoiceFromTheListSelectsADivider) {
    expect_divider_cases({
        {"text typed into the empty field", [] { afx_test::type_into(IDC_DIVIDER, "2/5"); }, "2/5", CB_ERR},
        {"a typed prefix is not completed", [] { afx_test::type_into(IDC_DIVIDER, "1"); }, "1", CB_ERR},
        {"leaving the field matches nothing",
         [] {
             afx_test::type_into(IDC_DIVIDER, "1/3");
             afx_test::press(Key::Tab);
         },
         "1/3", CB_ERR},
        {"Enter in the field matches nothing",
         [] {
             afx_test::type_into(IDC_DIVIDER, "1/2");
             afx_test::press(Key::Enter);
         },
         "1/2", CB_ERR},
        {"the chosen entry's text cleared",
         [] {
             select_divider(1);
             afx_test::press(Key::End);
             for (int i = 0; i < 3; ++i) afx_test::press(Key::Backspace);
         },
         "", CB_ERR},
        {"other text typed over the chosen entry",
         [] {
             select_divider(1);
             afx_test::press(Key::End);
             for (int i = 0; i < 3; ++i) afx_test::press(Key::Backspace);
             afx_test::type("1/4");
         },
         "1/4", CB_ERR},
        {"arrow keys with the list closed", [] { select_divider(2); }, "1/3", 2},
        {"arrow keys back up",
         [] {
             select_divider(2);
             afx_test::press(Key::Up);
         },
         "2/5", 1},
        {"a click on a list entry",
         [] {
             afx_test::click(IDC_DIVIDER);
             afx_test::press(Key::AltDown);
             afx_test::click_list_entry(IDC_DIVIDER, 2);
         },
         "1/3", 2},
        {"the list closed with Alt+Down after moving in it",
         [] {
             afx_test::click(IDC_DIVIDER);
             afx_test::press(Key::AltDown);
             afx_test::press(Key::Down);
             afx_test::press(Key::AltDown);
         },
         "1/2", 0},
    });
}

// Keys while the list is dropped down move the list's selection, and Escape
// takes it back. (Wine's combo box does neither as Windows does.)
TEST_F(Scenario, KeysInTheDroppedListFollowTheList) {
    expect_divider_cases({
        {"typing while the list is dropped down",
         [] {
             afx_test::click(IDC_DIVIDER);
             afx_test::press(Key::AltDown);
             EXPECT_TRUE(afx_test::combo_dropped(IDC_DIVIDER));
             afx_test::type("2");
             afx_test::press(Key::Enter);
             EXPECT_FALSE(afx_test::combo_dropped(IDC_DIVIDER));
         },
         "2/5", 1},
        {"the list closed with Escape",
         [] {
             afx_test::click(IDC_DIVIDER);
             afx_test::press(Key::AltDown);
             afx_test::type("1/3");
             afx_test::press(Key::Escape);
         },
         "1/3", CB_ERR},
    });
}

TEST_F(Scenario, AppliesARealPatchAndNamesStayForTheNextTry) {
    quendel::test::TempDir dir;
    const std::string in = dir.file("in.bin"), out = dir.file("out.bin");
    const Bytes prefix = quendel::test::filler(3000);
    quendel::test::write_file(in, quendel::test::concat({prefix, quendel::test::signature()}));
    CBiosPatchDlg dlg;
    afx_test::run_modal(dlg, [&] {
        afx_test::answer_next_file_dialog(in);
        afx_test::click(IDC_BROWSE_INPUT);
        afx_test::answer_next_file_dialog(out);
        afx_test::click(IDC_BROWSE_OUTPUT);
        select_divider(1);
        afx_test::press(Key::Tab);  // from the divider round to the input field
        for (int i = 0; i < 3; ++i) afx_test::press(Key::Tab);
        ASSERT_EQ(afx_test::focused_control(), IDC_APPLY_PATCH);
        afx_test::press(Key::Space);
        EXPECT_EQ(afx_test::take_message_boxes(), boxes({box("Patch applied", MB_ICONINFORMATION)}));
        EXPECT_EQ(afx_test::control_text(IDC_INPUT_NAME), in);
        EXPECT_EQ(afx_test::control_text(IDC_OUTPUT_NAME), out);
    });
    EXPECT_EQ(quendel::test::read_file(out), quendel::test::concat({prefix, quendel::test::replacement_with(7, 9)}));
}

// Names typed as an input method types what no key has: the files meant are
// read and written, never a look-alike the ANSI code page would put in
// their place ("a" for "\xC4\x81", "l" for "\xC5\x82").
TEST_F(Scenario, TypedNamesOutsideTheAnsiCodePageReachExactlyTheirFiles) {
    if (!afx_test::types_beyond_ascii()) GTEST_SKIP() << "this driver types ASCII alone";
    namespace fs = std::filesystem;
    quendel::test::TempDir dir;
    const auto exact = [&](const std::string& name) { return fs::u8path(dir.path().u8string()) / fs::u8path(name); };
    const auto write = [](const fs::path& path, const Bytes& bytes) {
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    };
    const auto read = [](const fs::path& path) {
        std::ifstream file(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    };
    const Bytes prefix = quendel::test::filler(3000);
    write(exact("\xC4\x81-in.bin"), quendel::test::concat({prefix, quendel::test::signature()}));
    write(exact("a-in.bin"), quendel::test::filler(3022, 7));
    write(exact("bios-l.bin"), quendel::test::filler(10));
    const std::string in = exact("\xC4\x81-in.bin").u8string(), out = exact("bios-\xC5\x82.bin").u8string();
    CBiosPatchDlg dlg;
    afx_test::run_modal(dlg, [&] {
        afx_test::type_into(IDC_INPUT_NAME, in);
        afx_test::type_into(IDC_OUTPUT_NAME, out);
        EXPECT_EQ(afx_test::control_text(IDC_INPUT_NAME), in);
        EXPECT_EQ(afx_test::control_text(IDC_OUTPUT_NAME), out);
        select_divider(1);
        afx_test::click(IDC_APPLY_PATCH);
        EXPECT_EQ(afx_test::take_message_boxes(), boxes({box("Patch applied", MB_ICONINFORMATION)}));
    });
    EXPECT_EQ(read(exact("bios-\xC5\x82.bin")), quendel::test::concat({prefix, quendel::test::replacement_with(7, 9)}));
    EXPECT_EQ(read(exact("bios-l.bin")), quendel::test::filler(10));
    EXPECT_EQ(read(exact("a-in.bin")), quendel::test::filler(3022, 7));
}

TEST_F(Scenario, SystemMenuEndsWithTheAboutEntry) {
    CBiosPatchDlg dlg;
    afx_test::run_modal(dlg, [&] {
        CMenu* menu = dlg.GetSystemMenu(FALSE);
        ASSERT_NE(menu, nullptr);
        const int count = menu->GetMenuItemCount();
        ASSERT_GE(count, 4);
        EXPECT_EQ(menu->GetMenuItemID(0), SC_MOVE);
        EXPECT_EQ(menu->GetMenuItemID(1), SC_CLOSE);
        EXPECT_EQ(menu->GetMenuState(count - 2) & MF_SEPARATOR, MF_SEPARATOR);
        CString text;
        menu->GetMenuString(count - 1, text);
        EXPECT_EQ(text, "&About Quendel...");
        EXPECT_EQ(menu->GetMenuItemID(count - 1), IDM_ABOUTBOX);
    });
}

TEST_F(Scenario, AboutOpensModallyAndLeavesTheFieldsAlone) {
    CBiosPatchDlg dlg;
    afx_test::run_modal(dlg, [&] {
        afx_test::type_into(IDC_INPUT_NAME, "not yet applied");
        bool seen = false;
        afx_test::choose_from_system_menu("&About Quendel...", [&] {
            seen = true;
            EXPECT_EQ(afx_test::dialog_caption(), "About Quendel");
            const std::vector<std::string> texts = afx_test::dialog_texts();
            EXPECT_NE(std::find(texts.begin(), texts.end(), "Quendel Version " QUENDEL_VERSION), texts.end());
            EXPECT_EQ(afx_test::focused_control(), IDOK);
            afx_test::press(Key::Enter);
            EXPECT_EQ(afx_test::dialog_caption(), "Quendel");
        });
        EXPECT_TRUE(seen);
        EXPECT_TRUE(afx_test::is_visible(dlg));
        EXPECT_EQ(afx_test::control_text(IDC_INPUT_NAME), "not yet applied");
        EXPECT_EQ(dlg.m_strInputName, "");
    });
}

TEST_F(Scenario, CloseFromTheSystemMenuEndsTheDialog) {
    CBiosPatchDlg dlg;
    const int result = afx_test::run_modal(dlg, [&] {
        afx_test::choose_from_system_menu("&Close\tAlt+F4");
        EXPECT_FALSE(afx_test::is_visible(dlg));
    });
    EXPECT_EQ(result, IDCANCEL);
}

// Move takes the arrow keys until Enter keeps the new place or Escape puts
// the dialog back.
TEST_F(Scenario, MoveFromTheSystemMenuMovesTheDialogWithTheArrowKeys) {
    CBiosPatchDlg dlg;
    afx_test::run_modal(dlg, [&] {
        const afx_test::Point start = afx_test::dialog_position();
        afx_test::choose_from_system_menu("&Move");
        afx_test::press(Key::Right);
        afx_test::press(Key::Right);
        afx_test::press(Key::Down);
        afx_test::press(Key::Enter);
        const afx_test::Point moved = afx_test::dialog_position();
        EXPECT_GT(moved.x, start.x);
        EXPECT_GT(moved.y, start.y);
        EXPECT_TRUE(afx_test::is_visible(dlg));

        afx_test::choose_from_system_menu("&Move");
        afx_test::press(Key::Left);
        afx_test::press(Key::Up);
        afx_test::press(Key::Escape);
        const afx_test::Point back = afx_test::dialog_position();
        EXPECT_EQ(back.x, moved.x);
        EXPECT_EQ(back.y, moved.y);
        EXPECT_TRUE(afx_test::is_visible(dlg));

        // The keys are the dialog's again.
        afx_test::type_into(IDC_INPUT_NAME, "still here");
        EXPECT_EQ(afx_test::control_text(IDC_INPUT_NAME), "still here");
    });
}

// A press on the caption and a drag move a dialog by just the drag, as in any
// window: the pointer keeps its place on the caption.
TEST_F(Scenario, DraggingTheCaptionMovesTheDialogByTheDrag) {
    if (!afx_test::caption_draggable()) GTEST_SKIP() << "the caption is the window manager's, where there is one";
    CBiosPatchDlg dlg;
    afx_test::run_modal(dlg, [&] {
        const afx_test::Point start = afx_test::dialog_position();
        afx_test::drag_caption(-100, -64);
        expect_moved_by(start, afx_test::dialog_position(), -100, -64);
        afx_test::drag_caption(37, 21);
        expect_moved_by(start, afx_test::dialog_position(), -63, -43);

        // The keys are the dialog's again.
        afx_test::type_into(IDC_INPUT_NAME, "after the drag");
        EXPECT_EQ(afx_test::control_text(IDC_INPUT_NAME), "after the drag");
    });
}

TEST_F(Scenario, DraggingTheAboutBoxsCaptionMovesOnlyTheAboutBox) {
    if (!afx_test::caption_draggable()) GTEST_SKIP() << "the caption is the window manager's, where there is one";
    CBiosPatchDlg dlg;
    afx_test::run_modal(dlg, [&] {
        const afx_test::Point main = afx_test::dialog_position();
        bool seen = false;
        afx_test::choose_from_system_menu("&About Quendel...", [&] {
            seen = true;
            const afx_test::Point start = afx_test::dialog_position();
            afx_test::drag_caption(120, 48);
            expect_moved_by(start, afx_test::dialog_position(), 120, 48);
            EXPECT_EQ(afx_test::dialog_caption(), "About Quendel");
            afx_test::press(Key::Escape);
        });
        EXPECT_TRUE(seen);
        EXPECT_EQ(afx_test::dialog_caption(), "Quendel");
        expect_moved_by(main, afx_test::dialog_position(), 0, 0);
    });
}

// Where there is no help engine, F1 can only say so.
TEST_F(Scenario, F1ReportsThatHelpCannotBeLaunched) {
    if (afx_test::has_help_engine()) GTEST_SKIP() << "this system has a help engine, which F1 starts";
    CBiosPatchDlg dlg;
    afx_test::run_modal(dlg, [&] {
        afx_test::click(IDC_INPUT_NAME);
        afx_test::press(Key::F1);
        EXPECT_EQ(afx_test::take_message_boxes(), boxes({box("Failed to launch help.", MB_OK)}));
    });
}

// F1 starts the help engine on the help file named like the executable;
// that the file is missing is for the engine's viewer to say, not the program.
TEST_F(Scenario, F1AsksTheHelpEngineForTheHelpFileNamedLikeTheExecutable) {
    if (!afx_test::has_help_engine()) GTEST_SKIP() << "this system has no help engine";
    CBiosPatchDlg dlg;
    afx_test::run_modal(dlg, [&] {
        afx_test::click(IDC_INPUT_NAME);
        afx_test::press(Key::F1);
        const std::optional<std::string> viewer = afx_test::close_help_viewer();
        ASSERT_TRUE(viewer.has_value()) << "no help viewer came";
        const std::string file = "\\" + AfxGetApp()->m_pszAppName.str() + ".HLP";
        EXPECT_NE(viewer->find(file), std::string::npos) << "the viewer said: " << *viewer;
        EXPECT_EQ(afx_test::take_message_boxes(), boxes({}));
        EXPECT_TRUE(afx_test::is_visible(dlg));
    });
}

}  // namespace
