// SPDX-License-Identifier: MIT
// quendel-patch --repack on every real Award image, judged by the image's own
// decompression code: jlha plants the search routine in filler of the system
// BIOS, quendel-patch replaces it inside the module, and the image's
// decompression block, run under unicorn by the shared awdemu, must unpack
// Quendel's stream to the planted data with exactly those 22 bytes replaced.
// The boot block's sums must still hold.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/cli_fixture.h"
#include "tests/judge_support.h"

namespace quendel::test {
namespace {

namespace fs = std::filesystem;

const fs::path kAwardUnpack = fs::path(QUENDEL_TEST_TOOLS) / "award_unpack.py";
const std::string kAwdemuFolder = QUENDEL_AWDEMU_FOLDER;
const std::string kPython = "/usr/bin/python3";  // Debian's, which has python3-unicorn

// The layouts the quick run keeps: 4.51PG with the system BIOS at the start
// of 128 KiB (bx6, lx6) and at 0x20000 of 256 KiB (686bx), ASUS blocks that
// find the module themselves (p2bls, cubx), 6.00PG with its 8 KiB block sum
// (be6ii, ms6318).
const std::set<std::string> kSample = {"lx6__LX6C_LY.bin",  "bx6__BX6_EG.BIN",  "686bx__31nologo.bin",
                                       "p2bls__1014ls.003", "cubx__1008cu.004", "be6ii__BEH_NP.BIN",
                                       "ms6318__ms6318.bin"};

std::vector<std::string> image_names(bool sample) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(kImages, error)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file() && name != "sources.tsv" && kSample.count(name) == (sample ? 1u : 0u))
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

struct Unpacked {
    int status = -1;  ///< award_unpack.py's: 0 unpacked, 1 refused, 2 no unicorn, 3 a block it does not know
    std::string why;
    Bytes data;
};

class BoardsUnpacker : public ::testing::TestWithParam<std::string> {
protected:
    TempDir dir;

    void SetUp() override {
        if (const std::string missing = planter_missing(); !missing.empty()) GTEST_SKIP() << missing;
        if (!fs::is_regular_file(kPython)) GTEST_SKIP() << "no " << kPython;
    }

    Unpacked unpack(const std::string& image, std::size_t header) {
        const std::string data = dir.file("module.data");
        fs::remove(data);
        const CommandResult run = run_command(shell_quoted(kPython) + " " + shell_quoted(kAwardUnpack.string()) + " " +
                                              shell_quoted(kAwdemuFolder) + " " + shell_quoted(image) + " " +
                                              std::to_string(header) + " " + shell_quoted(data));
        Unpacked unpacked;
        unpacked.status = run.status;
        unpacked.why = run.out + run.err;
        if (run.status == 0) unpacked.data = read_file(data);
        return unpacked;
    }
};

TEST_P(BoardsUnpacker, UnpacksTheRepackedSystemBiosWithTheRoutineReplaced) {
    const std::string image = (kImages / GetParam()).string();
    const std::string fixture = dir.file("fixture.bin"), out = dir.file("out.bin");
    const PlantOutcome planted = plant_in_filler(image, fixture);
    if (planted.status >= 2 && planted.status <= 4) GTEST_SKIP() << "no fixture: " << planted.message;
    ASSERT_EQ(planted.status, 0) << planted.message;
    const Fixture& facts = planted.fixture;
    const Bytes original = read_file(image), made = read_file(fixture);
    const ChainModule module = module_at(made, facts.header);
    ASSERT_FALSE(module.name.empty()) << "no module at the planter's header: " << facts.facts;

    // The fixture first, by the same judge: the board's code must unpack
    // jlha's stream to the search routine, and every check must still hold.
    const Unpacked expected = unpack(fixture, facts.header);
    if (expected.status == 2 || expected.status == 3) GTEST_SKIP() << expected.why;
    if (expected.status != 0 && unpack(image, facts.header).status != 0)
        GTEST_SKIP() << "awdemu does not unpack the untouched module either: " << expected.why;
    ASSERT_EQ(expected.status, 0) << "the fixture is wrong: the board's code does not unpack jlha's module: "
                                  << expected.why << facts.facts;
    ASSERT_LE(facts.offset + signature().size(), expected.data.size()) << facts.facts;
    ASSERT_EQ(compare_bytes(signature(), 0, expected.data, facts.offset, signature().size()), "")
        << "the fixture is wrong: no search routine where the planter put it: " << facts.facts;
    const std::vector<BootCheck> checks = boot_block_checks(original, module_at(original, facts.header));
    ASSERT_EQ(broken_checks(checks, made, module), "")
        << "the fixture is wrong: checks that held on the image do not on it: " << facts.facts;

    const CommandResult repacked = tool("--divider 2/5 --repack " + shell_quoted(fixture) + " " + shell_quoted(out));
    // An image whose boot-block sum no known rule finds is refused, and that refusal is tested elsewhere.
    if (repacked.status == 1 &&
        repacked.err.find("no rule Quendel knows for the sum the boot block keeps") != std::string::npos) {
        GTEST_SKIP() << repacked.err;
    }
    ASSERT_EQ(repacked.status, 0) << repacked.out << repacked.err;
    const Bytes patched = read_file(out);
    const ChainModule repacked_module = module_at(patched, facts.header);
    ASSERT_FALSE(repacked_module.name.empty()) << "no module at " << facts.header << " in quendel-patch's output";

    Bytes wanted = expected.data;
    const Bytes routine = replacement_with(0x07, 0x09);
    std::copy(routine.begin(), routine.end(), wanted.begin() + static_cast<std::ptrdiff_t>(facts.offset));
    const Unpacked got = unpack(out, facts.header);
    ASSERT_EQ(got.status, 0) << "the board's code refuses quendel-patch's module: " << got.why;
    EXPECT_EQ(got.data.size(), wanted.size());
    EXPECT_EQ(compare_bytes(wanted, 0, got.data, 0, std::min(wanted.size(), got.data.size())), "")
        << "the board's code unpacks quendel-patch's \"" << repacked_module.name << "\" to other data";
    EXPECT_EQ(broken_checks(checks, patched, repacked_module), "")
        << "checks that held on the image and the fixture, broken by quendel-patch";
}

INSTANTIATE_TEST_SUITE_P(Sample, BoardsUnpacker, ::testing::ValuesIn(image_names(true)), image_case_name);
INSTANTIATE_TEST_SUITE_P(Full, BoardsUnpacker, ::testing::ValuesIn(image_names(false)), image_case_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(BoardsUnpacker);

// The quick run keeps to images that are there: a sample name the folder
// lost would leave a layout untested without a word.
TEST(BoardsUnpackerSample, EveryImageIsThere) {
    if (!fs::is_directory(kImages)) GTEST_SKIP() << "no real images at " << kImages.string();
    for (const std::string& name : kSample) EXPECT_TRUE(fs::is_regular_file(kImages / name)) << name;
}

}  // namespace
}  // namespace quendel::test
