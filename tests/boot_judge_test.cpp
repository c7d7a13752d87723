// SPDX-License-Identifier: MIT
// quendel-patch --repack judged by the board itself: 86Box boots the real
// image, the fixture jlha planted in filler of its system BIOS, and what
// quendel-patch made of that fixture, and the three must send the same POST
// codes to port 80h. The shared boot-check runs one emulator per boot; each
// case boots one image at a time and takes one of two ctest locks, so never
// more than two emulators run on this machine.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/cli_fixture.h"
#include "tests/judge_support.h"

namespace quendel::test {
namespace {

namespace fs = std::filesystem;

const fs::path kBootCheck = QUENDEL_BOOT_CHECK;

/// What boot-check said of one image.
struct Boot {
    int status = -1;  ///< 0 booted, 1 refused, 2 could not run
    std::string final_code;
    std::string codes;
    std::string said;  ///< its JSON line and standard error, for messages
};

/// The text of `"key": "..."` in boot-check's one JSON line, which holds no
/// escaped quotes.
std::string json_text(const std::string& line, const std::string& key) {
    const std::string opening = "\"" + key + "\": \"";
    const std::size_t at = line.find(opening);
    if (at == std::string::npos) return {};
    const std::size_t from = at + opening.size();
    return line.substr(from, line.find('"', from) - from);
}

/// Boots `image` on its board. boot-check takes the board and the ROM's file
/// name from the image's name, `<machine>__<file>`, so the image gets a folder
/// of its own under that name.
Boot boot(const Bytes& image, const std::string& name) {
    TempDir dir;
    const std::string path = dir.file(name);
    write_file(path, image);
    const CommandResult run = run_command(shell_quoted(kBootCheck.string()) + " " + shell_quoted(path));
    return {run.status, json_text(run.out, "final"), json_text(run.out, "codes"), run.out + run.err};
}

std::string summary(const Boot& boot) {
    return "final " + boot.final_code + " after " + boot.codes;
}

/// The board's name: each board has one row.
std::string case_name(const ::testing::TestParamInfo<std::string>& info) {
    return info.param.substr(0, info.param.find("__"));
}

class BoardBoots : public ::testing::TestWithParam<std::string> {
protected:
    TempDir dir;

    void SetUp() override {
        if (const std::string missing = planter_missing(); !missing.empty()) GTEST_SKIP() << missing;
        if (!fs::is_regular_file(kBootCheck)) GTEST_SKIP() << "no " << kBootCheck.string();
    }

    /// The real image `name` planted into `fixture`; a failure when it cannot be.
    PlantOutcome plant(const std::string& name, const std::string& fixture) {
        const PlantOutcome planted = plant_in_filler((kImages / name).string(), fixture);
        EXPECT_EQ(planted.status, 0) << planted.message;
        return planted;
    }
};

TEST_P(BoardBoots, AsTheUntouchedImageDoesAfterRepacking) {
    const std::string name = GetParam();
    const std::string fixture = dir.file("fixture.bin"), out = dir.file("out.bin");
    const PlantOutcome planted = plant(name, fixture);
    if (HasFailure()) return;

    const Boot untouched = boot(read_file((kImages / name).string()), name);
    const Boot planted_boot = boot(read_file(fixture), name);
    for (const Boot* run : {&untouched, &planted_boot}) {
        if (run->status == 2) GTEST_SKIP() << "boot-check cannot run here: " << run->said;
    }
    ASSERT_EQ(untouched.status, 0) << "the untouched image does not boot on its board: " << untouched.said;
    ASSERT_EQ(untouched.final_code, "FF") << untouched.said;
    ASSERT_EQ(planted_boot.status, 0) << "the fixture is wrong: it does not boot (" << summary(planted_boot)
                                      << "; untouched: " << summary(untouched) << ")\n"
                                      << planted.fixture.facts;
    ASSERT_EQ(planted_boot.codes, untouched.codes) << "the fixture is wrong: it boots another way\n"
                                                   << planted.fixture.facts;

    const CommandResult repacked = tool("--divider 2/5 --repack " + shell_quoted(fixture) + " " + shell_quoted(out));
    ASSERT_EQ(repacked.status, 0) << repacked.out << repacked.err;
    const Boot patched = boot(read_file(out), name);
    if (patched.status == 2) GTEST_SKIP() << "boot-check cannot run here: " << patched.said;
    EXPECT_EQ(patched.status, 0) << "quendel-patch's image does not boot: " << summary(patched)
                                 << "\nuntouched: " << summary(untouched);
    EXPECT_EQ(patched.final_code, "FF");
    EXPECT_EQ(patched.codes, untouched.codes) << "quendel-patch's image boots another way";
}

// 4.51PG boards at both places of the system BIOS (bx6 and lx6 at 0x0 of 128
// KiB, lx6 with its page sum; 686bx at 0x20000 of 256 KiB), ASUS's (p2bls),
// and a 6.00PG board, whose boot block checks the image sum at page+0xFFE and
// the sum of the 8 KiB that end its decompression block's page (ms6318).
INSTANTIATE_TEST_SUITE_P(Boards, BoardBoots,
                         ::testing::Values("bx6__BX6_EG.BIN", "686bx__31nologo.bin", "p2bls__1014ls.003",
                                           "lx6__LX6C_LY.bin", "ms6318__ms6318.bin"),
                         case_name);
// The other boards that boot their shared images untouched, for a longer run.
INSTANTIATE_TEST_SUITE_P(FullBoards, BoardBoots,
                         ::testing::Values("cubx__1008cu.004", "ax6bc__ax6bc110.bin", "p6bap__bapa14a.BIN",
                                           "5ax__5AX.F4", "p5a__1011.005", "tx97__0112.001",
                                           "atc6310bxii__6310s102.bin", "awo671r__a08139c.bin"),
                         case_name);

// The table can fail: quendel-patch's image with one packed byte of its
// repacked system BIOS flipped must stop in the boot block.
TEST_F(BoardBoots, RefusesTheRepackedImageWithAFlippedPackedByte) {
    const std::string name = "bx6__BX6_EG.BIN";
    const std::string fixture = dir.file("fixture.bin"), out = dir.file("out.bin");
    const PlantOutcome planted = plant(name, fixture);
    if (HasFailure()) return;
    const CommandResult repacked = tool("--divider 2/5 --repack " + shell_quoted(fixture) + " " + shell_quoted(out));
    ASSERT_EQ(repacked.status, 0) << repacked.out << repacked.err;

    Bytes damaged = read_file(out);
    const ChainModule module = module_at(damaged, planted.fixture.header);
    ASSERT_FALSE(module.name.empty()) << "no module at the fixture's header in quendel-patch's image";
    damaged[(module.header + module.end) / 2] ^= 0x01;
    const Boot refused = boot(damaged, name);
    if (refused.status == 2) GTEST_SKIP() << "boot-check cannot run here: " << refused.said;
    EXPECT_EQ(refused.status, 1) << refused.said;
    EXPECT_NE(refused.final_code, "FF") << refused.said;
}

}  // namespace
}  // namespace quendel::test
