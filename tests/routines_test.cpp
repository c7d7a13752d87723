// SPDX-License-Identifier: MIT
#include "patch/routines/routines.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>

#include "tests/test_support.h"

namespace quendel {
namespace {

// Each routine byte for byte, written out rather than taken from anything
// these tests check.
struct NamedRoutine {
    std::string name;  ///< "search", or the divider's label
    // The routine's bytes as written out here; for a divider, bytes 9 and 14 hold its two indexes.
    test::Bytes bytes;
};
// The one list that the program's constants, the test support and the scripts' file are each held
// against.
const NamedRoutine kRoutines[] = {
    {"search", {0x2E, 0x80, 0x3D, 0xFF, 0x74, 0x0A, 0x2E, 0x3A, 0x05, 0x74, 0x0B,
                0x83, 0xC7, 0x30, 0xEB, 0xF0, 0xB0, 0xEE, 0xE6, 0x80, 0xEB, 0xFE}},
    {"1/2", {0x3C, 0x07, 0x74, 0x04, 0xA8, 0x01, 0x75, 0x05, 0xB9, 0x06, 0x00,
             0xEB, 0x03, 0xB9, 0x05, 0x00, 0x83, 0xC7, 0x30, 0xE2, 0xFB, 0x90}},
    {"2/5", {0x3C, 0x07, 0x74, 0x04, 0xA8, 0x01, 0x75, 0x05, 0xB9, 0x07, 0x00,
             0xEB, 0x03, 0xB9, 0x09, 0x00, 0x83, 0xC7, 0x30, 0xE2, 0xFB, 0x90}},
    {"1/3", {0x3C, 0x07, 0x74, 0x04, 0xA8, 0x01, 0x75, 0x05, 0xB9, 0x04, 0x00,
             0xEB, 0x03, 0xB9, 0x03, 0x00, 0x83, 0xC7, 0x30, 0xE2, 0xFB, 0x90}},
};

// Throws std::out_of_range for a name not in kRoutines, which fails the test that asked.
const test::Bytes& routine_named(const std::string& name) {
    for (const NamedRoutine& routine : kRoutines) {
        if (routine.name == name) return routine.bytes;
    }
    throw std::out_of_range(name);
}

// The scripts' copy: a name, then the bytes in hex, a routine a line.
std::map<std::string, test::Bytes> routines_file() {
    // A file that cannot be opened gives an empty map, which then fails the size check in the test
    // below.
    std::ifstream file(QUENDEL_ROUTINES_FILE);
    std::map<std::string, test::Bytes> routines;
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::string name;
        std::string hex;
        words >> name;
        // operator[] adds the name even when the line holds no hex, and a repeated name appends to
        // the bytes it already has.
        test::Bytes& bytes = routines[name];
        while (words >> hex) bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex, nullptr, 16)));
    }
    return routines;
}

// The program's bytes, the test support's and the scripts' file's must each equal the list above.
TEST(Routines, TheProgramTheTestsAndTheScriptsHaveTheseBytes) {
    const std::map<std::string, test::Bytes> file = routines_file();
    // Same size as kRoutines, so the file holds no routine the list lacks.
    EXPECT_EQ(file.size(), std::size(kRoutines)) << QUENDEL_ROUTINES_FILE;
    for (const NamedRoutine& routine : kRoutines) {
        test::Bytes program;
        test::Bytes support;
        if (routine.name == "search") {
            program.assign(kSearchSignature.begin(), kSearchSignature.end());
            support = test::signature();
        } else {
            const DividerSetting* row = find_divider_setting(routine.name.c_str());
            ASSERT_NE(row, nullptr) << routine.name;
            const Routine written = replacement_routine(*row);
            program.assign(written.begin(), written.end());
            // The support's routine is built from the listed bytes' own indexes: for "2/5", bytes
            // 9 and 14 give 7 and 9.
            support = test::replacement_with(routine.bytes[9], routine.bytes[14]);
        }
        EXPECT_EQ(program, routine.bytes) << routine.name;
        EXPECT_EQ(support, routine.bytes) << routine.name << " in the tests' support";
        const auto in_file = file.find(routine.name);
        EXPECT_TRUE(in_file != file.end() && in_file->second == routine.bytes)
            << routine.name << " in " << QUENDEL_ROUTINES_FILE;
    }
    // What the dialog's command holds before any divider is chosen.
    EXPECT_EQ(test::Bytes(kReplacementInitial.begin(), kReplacementInitial.end()), routine_named("1/2"));
}

TEST(DividerTable, EachLabelStoresItsIndexesAtOffsetsNineAndFourteen) {
    // Each label's routine from the divider table must equal the listed bytes.
    for (const char* label : {"2/5", "1/3", "1/2"}) {
        const DividerSetting* row = find_divider_setting(label);
        ASSERT_NE(row, nullptr) << label;
        const Routine routine = replacement_routine(*row);
        EXPECT_EQ(test::Bytes(routine.begin(), routine.end()), routine_named(label)) << label;
    }
}

TEST(DividerTable, OnlyWholeExactLabelsMatch) {
    // Extra spaces, longer or cut-off labels, a backslash and a label absent from the table each
    // give nullptr.
    for (const char* label : {"1/2 ", "1/22", "1/", "1", "", " 1/2", "1\\2", "2/3"}) {
        EXPECT_EQ(find_divider_setting(label), nullptr) << '"' << label << '"';
    }
    EXPECT_EQ(find_divider_setting(nullptr), nullptr);
}

}  // namespace
}  // namespace quendel
