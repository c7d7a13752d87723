// SPDX-License-Identifier: MIT
// The dialogs driven as a user drives them: control ids, texts, keys, clicks
// and the message boxes they show. Nothing here knows the toolkit, so every
// backend runs these scenarios unchanged.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "files/file_system.h"
#include "image/report_text.h"
#include "lzh/lzh.h"
#include "platform/testing/test_driver.h"
#include "quendel_version.h"
#include "tests/lha_images.h"
#ifndef _WIN32
#include "tests/exfat_volume.h"
#endif
#include "tests/forwarding_files.h"
#include "tests/test_support.h"
#include "tests/ui_fixture.h"
#include "ui/BiosPatchDlg.h"
#include "ui/CommandLine.h"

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

    // Both names through the file dialogs, then the divider.
    static void fill_in(const std::string& in, const std::string& out, int divider) {
        afx_test::answer_next_file_dialog(in);
        afx_test::click(IDC_BROWSE_INPUT);
        afx_test::answer_next_file_dialog(out);
        afx_test::click(IDC_BROWSE_OUTPUT);
        select_divider(divider);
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

TEST_F(Scenario, BrowseFillsItsFieldAndKeepsWhatIsTyped) {
    struct Case {
        int button;
        bool confirm;
        std::string input_after, output_after;
    };
    // Both fields hold typed text the members have not seen: a confirmed
    // Browse replaces its own field's, and nothing else is lost.
    const Case cases[] = {
        {IDC_BROWSE_INPUT, true, "/images/original.bin", "typed out"},
        {IDC_BROWSE_INPUT, false, "typed in", "typed out"},
        {IDC_BROWSE_OUTPUT, true, "typed in", "/images/patched.bin"},
        {IDC_BROWSE_OUTPUT, false, "typed in", "typed out"},
    };
    for (const Case& c : cases) {
        CBiosPatchDlg dlg;
        afx_test::run_modal(dlg, [&] {
            afx_test::type_into(IDC_INPUT_NAME, "typed in");
            afx_test::type_into(IDC_OUTPUT_NAME, "typed out");
            if (c.confirm) {
                afx_test::answer_next_file_dialog(c.button == IDC_BROWSE_INPUT ? c.input_after : c.output_after);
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

// A path too long for a box is shown with its middle left out, as Windows'
// path controls show one, so the box cannot grow past the screen. (Just over
// the limit: the driver types each character as a key.)
TEST_F(Scenario, AVeryLongPathIsShownWithItsMiddleLeftOut) {
    const std::string name = "/no/" + std::string(612, 'x') + ".bin";
    const std::string word = name + "!!!";
    CBiosPatchDlg dlg;
    afx_test::run_modal(dlg, [&] {
        afx_test::type_into(IDC_INPUT_NAME, name);
        afx_test::type_into(IDC_OUTPUT_NAME, "/no/out.bin");
        select_divider(0);
        afx_test::click(IDC_APPLY_PATCH);
        EXPECT_EQ(afx_test::take_message_boxes(),
                  boxes({box("Can't open " + word.substr(0, 300) + "..." + word.substr(word.size() - 300), MB_OK)}));
    });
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

#ifndef _WIN32
// exfat-fuse gives each spelling of a name an inode of its own: the dialog
// still takes "/..././A.BIN" for the input it names, and leaves it whole.
TEST_F(Scenario, AnotherSpellingOfTheInputOnExfatIsRefused) {
    quendel::test::TempDir dir;
    quendel::test::ExfatVolume volume(dir);
    if (!volume.mounted()) GTEST_SKIP() << volume.why_not();
    const Bytes image = quendel::test::concat({quendel::test::filler(3001), quendel::test::signature()});
    quendel::test::write_file(volume.file("a.bin"), image);
    CBiosPatchDlg dlg;
    afx_test::run_modal(dlg, [&] {
        afx_test::type_into(IDC_INPUT_NAME, volume.file("a.bin"));
        afx_test::type_into(IDC_OUTPUT_NAME, volume.path() + "/./A.BIN");
        select_divider(0);
        afx_test::click(IDC_APPLY_PATCH);
        EXPECT_EQ(afx_test::take_message_boxes(),
                  boxes({box("Input BIOS name must be different than Output BIOS name", MB_OK)}));
    });
    EXPECT_EQ(quendel::test::read_file(volume.file("a.bin")), image);
}
#endif

TEST_F(Scenario, AppliesARealPatchAndNamesStayForTheNextTry) {
    quendel::test::TempDir dir;
    const std::string in = dir.file("in.bin"), out = dir.file("out.bin");
    // An image that warns of nothing: no LHA module, and no sum of 0.
    const Bytes prefix = quendel::test::filler(3001);
    const Bytes image = quendel::test::concat({prefix, quendel::test::signature()});
    ASSERT_NE(quendel::test::byte_sum_of(image), 0);
    quendel::test::write_file(in, image);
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

// A patch that breaks a check the image carries itself is followed by a
// warning box, worded as quendel-patch words it: here the CRC-16 of the
// stored module that holds the routine.
TEST_F(Scenario, APatchThatBreaksTheImagesOwnCheckIsFollowedByAWarningBox) {
    quendel::test::TempDir dir;
    const std::string in = dir.file("in.bin"), out = dir.file("out.bin");
    const Bytes data =
        quendel::test::concat({quendel::test::filler(300), quendel::test::signature(), quendel::test::filler(40)});
    quendel::test::write_file(
        in, quendel::test::concat({quendel::test::lha_module({1, "-lh0-", "awardext.rom", data, {}, {}}), Bytes{0},
                                   Bytes(256, 0xFF)}));  // free space: a BIOS, not an archive
    CBiosPatchDlg dlg;
    afx_test::run_modal(dlg, [&] {
        afx_test::type_into(IDC_INPUT_NAME, in);
        afx_test::type_into(IDC_OUTPUT_NAME, out);
        select_divider(0);
        afx_test::click(IDC_APPLY_PATCH);
        EXPECT_EQ(afx_test::take_message_boxes(),
                  boxes({box("Patch applied", MB_ICONINFORMATION),
                         box("Warning: the patch breaks the CRC-16 of LHA module \"awardext.rom\" at 0x0: a BIOS "
                             "that checks it will refuse the module",
                             MB_ICONWARNING)}));
    });
    EXPECT_TRUE(std::filesystem::exists(out));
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
    const Bytes prefix = quendel::test::filler(3001);  // an image that warns of nothing
    ASSERT_NE(quendel::test::byte_sum_of(quendel::test::concat({prefix, quendel::test::signature()})), 0);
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

// The routine the dialog looks for and the "2/5" routine it writes.
const Bytes kRoutine = quendel::test::signature();
const Bytes kTwoFifths = quendel::test::replacement_with(7, 9);
const char kSorry[] = "Sorry, i don't know how to apply patch to this file";
const char kNowhere[] =
    "The routine is neither in the raw bytes nor in any of the 1 LHA module, all unpacked with their CRC-16 right: "
    "this image does not hold it";

// Where things lie in the images below: an Award image keeps its checksum two
// bytes before the end of the 4 KiB page that names its decompression code.
constexpr std::size_t kModuleAt = 0x200;
constexpr std::size_t kRoutineAt = 1500;  // in the unpacked module
constexpr std::size_t kNameAt = 0x3100;
constexpr std::size_t kChecksumAt = 0x3FFE;
constexpr std::size_t kPageSumAt = 0x3FFF;  // the sum of its page, which the boot block checks
constexpr std::size_t kImageSize = 0x4000;

std::uint32_t little_endian(const Bytes& bytes, std::size_t at, int size) {
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) value = value << 8 | bytes[at + static_cast<std::size_t>(i)];
    return value;
}

struct ModuleImage {
    Bytes unpacked;
    Bytes image;
    std::size_t module_end = 0;
};

// An image whose routine, if it has one, lies only inside a -lh5- module:
// packed, the routine's bytes are nowhere in the file. The archive's closing
// 0 and free 0xFF bytes follow; with `checksum`, the page that names the
// decompression code ends in the sum of every byte before it and the sum of the page.
ModuleImage packed_module_image(bool routine, bool checksum) {
    using quendel::test::filler;
    ModuleImage made;
    made.unpacked = routine ? quendel::test::concat({filler(kRoutineAt, 3), kRoutine, filler(700, 5)})
                            : filler(kRoutineAt + kRoutine.size() + 700, 3);
    const Bytes packed = quendel::lzh::encode_lh5(made.unpacked.data(), made.unpacked.size());
    Bytes module = quendel::test::lha_module(
        {1, "-lh5-", "awardext.rom", packed, quendel::test::crc16_of(made.unpacked), std::nullopt});
    // The builder gives the data's own size as the original size; a packed
    // module's is its unpacked size, and the header's sum covers it.
    const auto original = static_cast<std::uint32_t>(made.unpacked.size());
    for (int i = 0; i < 4; ++i)
        module[11 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(original >> (8 * i));
    module[1] = quendel::test::byte_sum_of(Bytes(module.begin() + 2, module.begin() + 2 + module[0]));
    made.image = quendel::test::concat({filler(kModuleAt, 9), module, {0x00}});
    made.module_end = kModuleAt + module.size();
    made.image.resize(kImageSize, 0xFF);
    if (checksum) {
        const std::string name = "Award Decompression Bios";
        std::copy(name.begin(), name.end(), made.image.begin() + kNameAt);
        made.image[kChecksumAt] =
            quendel::test::byte_sum_of(Bytes(made.image.begin(), made.image.begin() + kChecksumAt));
        made.image[kPageSumAt] =
            quendel::test::byte_sum_of(Bytes(made.image.begin() + kPageSumAt - 0xFFF, made.image.begin() + kPageSumAt));
    }
    return made;
}

// The unpacked data of the level-1 module at kModuleAt, read from its header
// as the format lays it out; `crc` gets the header's CRC-16.
Bytes unpack_module(const Bytes& image, std::uint16_t& crc) {
    const std::size_t base_end = kModuleAt + 2 + image[kModuleAt];
    if (base_end > image.size()) return {};
    EXPECT_EQ(std::string(image.begin() + kModuleAt + 2, image.begin() + kModuleAt + 7), "-lh5-");
    EXPECT_EQ(image[kModuleAt + 1],
              quendel::test::byte_sum_of(Bytes(image.begin() + kModuleAt + 2, image.begin() + base_end)))
        << "the header's own sum";
    std::size_t packed = little_endian(image, kModuleAt + 7, 4);
    const std::size_t original = little_endian(image, kModuleAt + 11, 4);
    crc = static_cast<std::uint16_t>(little_endian(image, kModuleAt + 22 + image[kModuleAt + 21], 2));
    // Extended headers follow, each ending in the size of the next; the
    // packed size counts them.
    std::size_t data = base_end;
    for (std::size_t next = little_endian(image, data - 2, 2); next != 0; next = little_endian(image, data - 2, 2)) {
        if (next > packed || data + next > image.size()) return {};
        data += next;
        packed -= next;
    }
    if (data + packed > image.size()) return {};
    Bytes unpacked;
    EXPECT_EQ(quendel::lzh::decode(quendel::lzh::Method::Lh5, image.data() + data, packed, original, unpacked),
              quendel::lzh::DecodeStatus::Ok);
    return unpacked;
}

// The output as answering Yes must leave it: the module unpacks to its old
// data with the "2/5" routine in the search routine's place, under a header
// that says so, and the checksum, where the image keeps one, still holds.
void expect_patched_inside_the_module(const ModuleImage& made, const Bytes& written, bool checksum) {
    ASSERT_EQ(written.size(), made.image.size());
    EXPECT_TRUE(std::equal(made.image.begin(), made.image.begin() + kModuleAt, written.begin()))
        << "bytes before the module changed";
    Bytes expected = made.unpacked;
    std::copy(kTwoFifths.begin(), kTwoFifths.end(), expected.begin() + kRoutineAt);
    std::uint16_t crc = 0;
    EXPECT_EQ(quendel::test::digest(unpack_module(written, crc)), quendel::test::digest(expected));
    EXPECT_EQ(crc, quendel::test::crc16_of(expected));
    if (checksum) {
        EXPECT_EQ(written[kChecksumAt],
                  quendel::test::byte_sum_of(Bytes(written.begin(), written.begin() + kChecksumAt)));
        EXPECT_EQ(written[kPageSumAt], quendel::test::byte_sum_of(
                                           Bytes(written.begin() + kPageSumAt - 0xFFF, written.begin() + kPageSumAt)));
    }
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines(1);
    for (const char c : text) {
        if (c == '\n') {
            lines.emplace_back();
        } else {
            lines.back() += c;
        }
    }
    return lines;
}

std::size_t files_in(const quendel::test::TempDir& dir) {
    const std::filesystem::directory_iterator entries(dir.path());
    return static_cast<std::size_t>(std::distance(begin(entries), end(entries)));
}

struct ModuleCase {
    const char* name;
    bool routine;                     // the module holds the routine
    bool checksum;                    // the image keeps an Award checksum
    std::optional<int> answer;        // to the question; none: never answered
    std::vector<UINT> types;          // of the boxes, in order
    std::vector<std::string> report;  // how each line of the box after "Patch applied" starts
    std::string mentions;             // and what that box says besides
};

void PrintTo(const ModuleCase& c, std::ostream* out) {
    *out << c.name;
}

class ModuleScenario : public Scenario, public ::testing::WithParamInterface<ModuleCase> {};

// The routine is packed in a module: the dialog says it cannot patch the
// file, asks whether to patch inside the module, and only a Yes writes.
TEST_P(ModuleScenario, AsksBeforePatchingInsideTheModule) {
    const ModuleCase& c = GetParam();
    quendel::test::TempDir dir;
    const std::string in = dir.file("in.bin"), out = dir.file("out.bin");
    const ModuleImage made = packed_module_image(c.routine, c.checksum);
    ASSERT_EQ(std::search(made.image.begin(), made.image.end(), kRoutine.begin(), kRoutine.end()), made.image.end())
        << "the routine lies in the raw bytes";
    quendel::test::write_file(in, made.image);
    if (c.answer) afx_test::answer_next_yes_no_box(*c.answer);
    std::vector<MessageBoxRecord> shown;
    CBiosPatchDlg dlg;
    afx_test::run_modal(dlg, [&] {
        fill_in(in, out, 1);
        afx_test::click(IDC_APPLY_PATCH);
        shown = afx_test::take_message_boxes();
        EXPECT_TRUE(afx_test::is_visible(dlg));
    });

    std::vector<UINT> types;
    for (const MessageBoxRecord& shown_box : shown) types.push_back(shown_box.type);
    ASSERT_EQ(types, c.types);
    EXPECT_EQ(shown[0], box(kSorry, MB_ICONERROR));
    if (!c.routine) {
        EXPECT_EQ(shown[1], box(kNowhere, MB_ICONWARNING));
    } else if (shown.size() > 1) {
        const std::string title =
            "\"awardext.rom\" (" + quendel::test::hex(kModuleAt) + "-" + quendel::test::hex(made.module_end - 1) + ")";
        EXPECT_NE(shown[1].text.find(title), std::string::npos) << shown[1].text;
        EXPECT_NE(shown[1].text.find('?'), std::string::npos) << shown[1].text;
        EXPECT_EQ(shown[1].caption, AfxGetApp()->m_pszAppName.str());
    }
    if (shown.size() > 2) {
        EXPECT_EQ(shown[2], box("Patch applied", MB_ICONINFORMATION));
        const std::vector<std::string> lines = lines_of(shown[3].text);
        ASSERT_EQ(lines.size(), c.report.size()) << shown[3].text;
        for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].rfind(c.report[i], 0), 0u) << lines[i];
        EXPECT_NE(shown[3].text.find(c.mentions), std::string::npos) << shown[3].text;
    }

    EXPECT_EQ(quendel::test::read_file(in), made.image) << "the input changed";
    const bool written = c.answer == IDYES;
    ASSERT_EQ(std::filesystem::exists(out), written);
    EXPECT_EQ(files_in(dir), written ? 2u : 1u) << "something was left beside the files";
    if (written) expect_patched_inside_the_module(made, quendel::test::read_file(out), c.checksum);
}

const std::string kRepacked = "Changed: repacked module \"awardext.rom\" at 0x200: ";
const std::string kChecked = "Checked: before writing, the patched module was unpacked from the new bytes";

INSTANTIATE_TEST_SUITE_P(
    Dialog, ModuleScenario,
    ::testing::Values(
        ModuleCase{"YesPatchesInsideAndMendsTheChecksum",
                   true,
                   true,
                   IDYES,
                   {MB_ICONERROR, MB_YESNO | MB_ICONQUESTION, MB_ICONINFORMATION, MB_ICONINFORMATION},
                   {kRepacked, kChecked},
                   "; image checksum at 0x3ffe (the 8-bit sum of every byte before it) mended ("},
        ModuleCase{"YesWithoutAChecksumEndsInAWarning",
                   true,
                   false,
                   IDYES,
                   {MB_ICONERROR, MB_YESNO | MB_ICONQUESTION, MB_ICONINFORMATION, MB_ICONWARNING},
                   {kRepacked, "Warning: no image checksum found", kChecked},
                   "packed bytes\nWarning: "},
        ModuleCase{"NoWritesNothing", true, true, IDNO, {MB_ICONERROR, MB_YESNO | MB_ICONQUESTION}, {}, ""},
        ModuleCase{
            "UnansweredWritesNothing", true, true, std::nullopt, {MB_ICONERROR, MB_YESNO | MB_ICONQUESTION}, {}, ""},
        ModuleCase{"NoRoutineAnywhereAsksNothing", false, true, std::nullopt, {MB_ICONERROR, MB_ICONWARNING}, {}, ""}),
    [](const ::testing::TestParamInfo<ModuleCase>& info) { return std::string(info.param.name); });

// The same question in the system's own box, answered with a click: the
// backend must hand the button pressed back to the dialog.
struct SystemBoxCase {
    const char* name;
    std::vector<int> buttons;  // pressed in the boxes as they come
    bool written;
};

void PrintTo(const SystemBoxCase& c, std::ostream* out) {
    *out << c.name;
}

class SystemBoxScenario : public Scenario, public ::testing::WithParamInterface<SystemBoxCase> {};

std::string unwrapped(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
    return text;
}

TEST_P(SystemBoxScenario, TheButtonPressedDecides) {
    const SystemBoxCase& c = GetParam();
    afx_test::record_message_boxes(false);
    quendel::test::TempDir dir;
    const std::string in = dir.file("in.bin"), out = dir.file("out.bin");
    const ModuleImage made = packed_module_image(true, true);
    quendel::test::write_file(in, made.image);
    std::vector<std::string> texts;
    CBiosPatchDlg dlg;
    afx_test::run_modal(dlg, [&] {
        fill_in(in, out, 1);
        texts = afx_test::answer_message_boxes(c.buttons, [] { afx_test::click(IDC_APPLY_PATCH); });
        EXPECT_TRUE(afx_test::is_visible(dlg));
    });
    ASSERT_EQ(texts.size(), c.buttons.size());
    EXPECT_EQ(unwrapped(texts[0]), kSorry);
    EXPECT_NE(unwrapped(texts[1]).find("\"awardext.rom\""), std::string::npos) << texts[1];
    if (texts.size() > 2) {
        EXPECT_EQ(unwrapped(texts[2]), "Patch applied");
        EXPECT_EQ(unwrapped(texts[3]).rfind(kRepacked, 0), 0u) << texts[3];
    }
    ASSERT_EQ(std::filesystem::exists(out), c.written);
    if (c.written) expect_patched_inside_the_module(made, quendel::test::read_file(out), true);
}

INSTANTIATE_TEST_SUITE_P(Dialog, SystemBoxScenario,
                         ::testing::Values(SystemBoxCase{"Yes", {IDOK, IDYES, IDOK, IDOK}, true},
                                           SystemBoxCase{"No", {IDOK, IDNO}, false}),
                         [](const ::testing::TestParamInfo<SystemBoxCase>& info) {
                             return std::string(info.param.name);
                         });

// The lines a box showed, checked for one wrap at blanks: a line the box
// broke ends in the blank it broke at and is no short line left before a
// word that would have fitted (as "so / more / bytes" was); joined, the lines
// give `text`, the breaks it holds itself included.
void expect_wrapped_once(const std::string& shown, const std::string& text) {
    const std::vector<std::string> lines = lines_of(shown);
    std::size_t widest = 0;
    for (const std::string& line : lines) widest = std::max(widest, line.size());
    std::string joined;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        joined += lines[i];
        if (i + 1 == lines.size()) break;
        const bool wrapped = !lines[i].empty() && lines[i].back() == ' ';
        if (!wrapped) {
            joined += '\n';
            continue;
        }
        EXPECT_GE(2 * lines[i].size(), widest) << "a short line: \"" << lines[i] << "\" in\n" << shown;
    }
    EXPECT_EQ(joined, text) << shown;
}

// The system's boxes as they show: a long text wrapped once at blanks, as
// wide as a box may be; the reason after "Sorry"; the report after a patch.
TEST_F(Scenario, BoxesWrapTheirTextOnceAtBlanks) {
    afx_test::record_message_boxes(false);
    quendel::test::TempDir dir;
    const std::string in = dir.file("in.bin"), out = dir.file("out.bin");
    struct Case {
        bool routine;
        std::vector<int> buttons;
    };
    for (const Case& c : {Case{false, {IDOK, IDOK}}, Case{true, {IDOK, IDNO}}, Case{true, {IDOK, IDYES, IDOK, IDOK}}}) {
        const ModuleImage made = packed_module_image(c.routine, false);
        quendel::test::write_file(in, made.image);
        std::filesystem::remove(out);
        std::vector<std::string> texts;
        CBiosPatchDlg dlg;
        afx_test::run_modal(dlg, [&] {
            fill_in(in, out, 1);
            texts = afx_test::answer_message_boxes(c.buttons, [] { afx_test::click(IDC_APPLY_PATCH); });
        });
        ASSERT_EQ(texts.size(), c.buttons.size());
        expect_wrapped_once(texts[0], kSorry);
        if (!c.routine) {
            expect_wrapped_once(texts[1], kNowhere);
            continue;
        }
        // The question: one paragraph, an empty line, another, each wrapped.
        const std::vector<std::string> lines = lines_of(texts[1]);
        const auto empty = std::find(lines.begin(), lines.end(), std::string());
        ASSERT_NE(empty, lines.end()) << texts[1];
        EXPECT_GT(lines.end() - empty, 3) << "the second paragraph is not wrapped:\n" << texts[1];
        std::string text = texts[1];
        for (std::size_t at = text.find(" \n"); at != std::string::npos; at = text.find(" \n", at)) text.erase(++at, 1);
        expect_wrapped_once(texts[1], text);
        EXPECT_EQ(text.find('\n'), text.find("\n\nPatch it there? ")) << text;
        if (texts.size() < 4) continue;
        expect_wrapped_once(texts[2], "Patch applied");
        text = texts[3];
        for (std::size_t at = text.find(" \n"); at != std::string::npos; at = text.find(" \n", at)) text.erase(++at, 1);
        expect_wrapped_once(texts[3], text);
        EXPECT_EQ(text.rfind(kRepacked, 0), 0u) << text;
        EXPECT_NE(text.find("\nWarning: no image checksum found"), std::string::npos) << text;
    }
}

// An output typed over an existing file is asked about as Browse asks; No
// writes nothing, and a name chosen through Browse was asked about there.
struct ReplaceCase {
    const char* name;
    bool typed;
    std::optional<int> answer;  // none: no question
};

void PrintTo(const ReplaceCase& c, std::ostream* out) {
    *out << c.name;
}

class ReplaceScenario : public Scenario, public ::testing::WithParamInterface<ReplaceCase> {};

TEST_P(ReplaceScenario, AnExistingOutputIsAskedAbout) {
    const ReplaceCase& c = GetParam();
    afx_test::record_message_boxes(false);
    quendel::test::TempDir dir;
    const std::string in = dir.file("in.bin"), out = dir.file("other image.bin");
    const Bytes image = quendel::test::concat({quendel::test::filler(0x300), kRoutine, quendel::test::filler(100)});
    const Bytes other = quendel::test::filler(777, 4);
    quendel::test::write_file(in, image);
    quendel::test::write_file(out, other);
    const std::string question = out + " already exists.\nDo you want to replace it?";
    std::vector<int> buttons;
    if (c.answer) buttons.push_back(*c.answer);
    const bool written = !c.answer || *c.answer == IDYES;
    if (written) buttons.push_back(IDOK);  // "Patch applied"
    std::vector<std::string> texts;
    CBiosPatchDlg dlg;
    afx_test::run_modal(dlg, [&] {
        if (c.typed) {
            afx_test::type_into(IDC_INPUT_NAME, in);
            afx_test::type_into(IDC_OUTPUT_NAME, out);
            select_divider(1);
        } else {
            fill_in(in, out, 1);
        }
        texts = afx_test::answer_message_boxes(buttons, [] { afx_test::click(IDC_APPLY_PATCH); });
        EXPECT_TRUE(afx_test::is_visible(dlg));
    });
    ASSERT_EQ(texts.size(), buttons.size());
    if (c.answer) expect_wrapped_once(texts[0], question);
    if (written) expect_wrapped_once(texts.back(), "Patch applied");
    const Bytes now = quendel::test::read_file(out);
    if (written) {
        EXPECT_NE(now, other);
        EXPECT_EQ(now.size(), image.size());
    } else {
        EXPECT_EQ(now, other) << "the existing file changed";
    }
    EXPECT_EQ(files_in(dir), 2u) << "something was left beside the files";
}

INSTANTIATE_TEST_SUITE_P(Dialog, ReplaceScenario,
                         ::testing::Values(ReplaceCase{"TypedNoWritesNothing", true, IDNO},
                                           ReplaceCase{"TypedYesReplaces", true, IDYES},
                                           ReplaceCase{"BrowsedIsNotAskedAgain", false, std::nullopt}),
                         [](const ::testing::TestParamInfo<ReplaceCase>& info) {
                             return std::string(info.param.name);
                         });

// `Quendel FILE` opens the dialog with FILE as its input; --help and
// --version are printed instead, and an option unknown is refused.
TEST_F(Scenario, TheCommandLineNamesTheInput) {
    using Action = CBiosPatchCommandLineInfo::Action;
    struct Case {
        std::vector<std::string> arguments;
        Action action;
        std::string file;
    };
    const std::string file = quendel::test::TempDir().file("bios image.bin");
    const Case cases[] = {
        {{}, Action::OpenDialog, ""},
        {{file}, Action::OpenDialog, file},
        {{file, "second.bin"}, Action::OpenDialog, file},
        {{"-"}, Action::OpenDialog, "-"},
        {{"--help"}, Action::PrintHelp, ""},
        {{"-h", file}, Action::PrintHelp, file},
        {{file, "--version"}, Action::PrintVersion, file},
        {{"--version", "--help"}, Action::PrintHelp, ""},
        {{"--bogus", file}, Action::Refuse, file},
    };
    CWinApp* app = AfxGetApp();
    const std::vector<std::string> saved = app->m_arguments;
    for (const Case& c : cases) {
        app->m_arguments = c.arguments;
        CBiosPatchCommandLineInfo info;
        app->ParseCommandLine(info);
        EXPECT_EQ(info.m_nAction, c.action) << ::testing::PrintToString(c.arguments);
        EXPECT_EQ(info.m_strFileName.str(), c.file) << ::testing::PrintToString(c.arguments);
        if (c.action != Action::OpenDialog || c.file.empty()) continue;
        CBiosPatchDlg dlg;
        dlg.m_strInputName = info.m_strFileName;
        afx_test::run_modal(dlg, [&] {
            EXPECT_EQ(afx_test::control_text(IDC_INPUT_NAME), c.file);
            EXPECT_EQ(afx_test::control_text(IDC_OUTPUT_NAME), "");
        });
    }
    app->m_arguments = saved;
    EXPECT_EQ(quendel_version_text(), "Quendel " QUENDEL_VERSION "\n");
    EXPECT_EQ(quendel_help_text().rfind("Usage: Quendel [FILE]\n", 0), 0u);
}

// The system's files, with a copy that takes its time: about two seconds in
// steps, telling how far it got and stopping when asked, before the real copy.
class SlowFiles final : public quendel::test::ForwardingFiles {
public:
    using CopyOutcome = quendel::CopyOutcome;
    using CopyResult = quendel::CopyResult;

    CopyResult copy(const std::string& name, std::FILE* from, std::FILE* to, std::uint64_t size,
                    const std::atomic<bool>& stop, std::atomic<std::uint64_t>& copied) override {
        constexpr int kSteps = 50;
        for (int step = 1; step <= kSteps; ++step) {
            if (stop) return {CopyOutcome::Interrupted, ""};
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
            copied = size * static_cast<std::uint64_t>(step) / (kSteps + 1);
        }
        return real_.copy(name, from, to, size, stop, copied);
    }
};

// What the dialog showed on each round of its wait.
struct BusyLook {
    bool wait_cursor;
    std::string caption;
};

class SlowRun : public Scenario {
protected:
    quendel::test::TempDir dir;
    std::string in = dir.file("in.bin"), out = dir.file("out.bin");
    Bytes image = quendel::test::concat({quendel::test::filler(64 * 1024), quendel::test::signature()});
    SlowFiles slow;
    std::vector<BusyLook> looks;

    void SetUp() override {
        Scenario::SetUp();
        ASSERT_NE(quendel::test::byte_sum_of(image), 0);  // an image that warns of nothing
        quendel::test::write_file(in, image);
    }
    void TearDown() override {
        afx_test::set_busy_observer({});
        Scenario::TearDown();
    }
    // Fills in the names and the divider, then runs `during` on every round
    // of the wait after it noted what the dialog showed.
    void apply(CBiosPatchDlg& dlg, const std::function<void()>& during = {}) {
        dlg.m_pFiles = &slow;
        afx_test::set_busy_observer([this, during] {
            looks.push_back({afx_test::wait_cursor_shown(), afx_test::dialog_caption()});
            if (during) during();
        });
        afx_test::type_into(IDC_INPUT_NAME, in);
        afx_test::type_into(IDC_OUTPUT_NAME, out);
        select_divider(0);
        afx_test::click(IDC_APPLY_PATCH);
    }
    // Whether a caption tells how far the copy of `image` got: "43%: 27 of 64 KiB - Esc stops".
    bool tells_progress(const std::string& caption) const {
        const std::string total = " of " + std::to_string(image.size() / 1024) + " KiB - Esc stops";
        const std::size_t percent = caption.find("%: ");
        return percent != std::string::npos && percent > 0 && caption.size() > total.size() &&
               caption.compare(caption.size() - total.size(), total.size(), total) == 0;
    }
};

// A run of two seconds: the wait cursor throughout, the caption telling how
// far the copy got once a second has passed, and the caption back after.
TEST_F(SlowRun, ShowsTheWaitCursorAndHowFarItGot) {
    CBiosPatchDlg dlg;
    std::string title;
    afx_test::run_modal(dlg, [&] {
        title = afx_test::dialog_caption();
        apply(dlg);
        EXPECT_EQ(afx_test::take_message_boxes(), boxes({box("Patch applied", MB_ICONINFORMATION)}));
        EXPECT_EQ(afx_test::dialog_caption(), title);
    });
    ASSERT_FALSE(looks.empty());
    EXPECT_TRUE(std::all_of(looks.begin(), looks.end(), [](const BusyLook& look) { return look.wait_cursor; }));
    EXPECT_EQ(looks.front().caption, title);  // quiet for the first second
    EXPECT_TRUE(std::any_of(looks.begin(), looks.end(), [&](const BusyLook& look) {
        return tells_progress(look.caption);
    })) << looks.back().caption;
    EXPECT_EQ(quendel::test::read_file(out),
              quendel::test::concat({quendel::test::filler(64 * 1024), quendel::test::replacement_with(6, 5)}));
}

// Escape stops the run as Ctrl-C stops quendel-patch: nothing left behind,
// and a message that says so.
TEST_F(SlowRun, EscapeStopsItAndLeavesNothing) {
    CBiosPatchDlg dlg;
    bool pressed = false;
    afx_test::run_modal(dlg, [&] {
        apply(dlg, [&] {
            if (!pressed && tells_progress(afx_test::dialog_caption())) {
                afx_test::post_key(Key::Escape);
                pressed = true;
            }
        });
        EXPECT_EQ(afx_test::take_message_boxes(), boxes({box("Interrupted; nothing was patched.", MB_OK)}));
        EXPECT_TRUE(afx_test::is_visible(dlg));  // the Escape stopped the run, not the dialog
    });
    EXPECT_TRUE(pressed);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1)
        << "only the input may be left";
}

// A click while the run goes on reaches nothing: no second command starts.
TEST_F(SlowRun, ClicksMeanwhileAreDropped) {
    CBiosPatchDlg dlg;
    bool clicked = false;
    afx_test::run_modal(dlg, [&] {
        apply(dlg, [&] {
            if (clicked) return;
            afx_test::answer_next_file_dialog("/images/never.bin");
            afx_test::post_click(IDC_BROWSE_INPUT);
            clicked = true;
        });
        EXPECT_EQ(afx_test::take_message_boxes(), boxes({box("Patch applied", MB_ICONINFORMATION)}));
        EXPECT_EQ(afx_test::pending_file_dialog_answers(), 1u) << "the Browse button took the click";
        afx_test::forget_file_dialog_answers();
        EXPECT_EQ(afx_test::control_text(IDC_INPUT_NAME), in);
    });
    EXPECT_TRUE(clicked);
}

}  // namespace
