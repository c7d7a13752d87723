// SPDX-License-Identifier: MIT
#include "image/image_checks.h"
#include "image/report_text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>

#include "image/byte_sum.h"
#include "image/lha.h"
#include "tests/lha_images.h"
#include "tests/test_support.h"

namespace quendel {
namespace {

using test::Bytes;
using test::concat;
using test::filler;
using test::lha_module;
using test::ModuleParts;

LhaLayout layout_of(const Bytes& image) {
    return find_lha_modules(ImageView{image.data(), image.size()});
}

TEST(LhaCrc, IsTheArcCrc16) {
    const std::string text = "123456789";
    const Bytes bytes(text.begin(), text.end());
    EXPECT_EQ(lha_crc16(ImageView{bytes.data(), bytes.size()}, 0, bytes.size()), 0xBB3D);
    EXPECT_EQ(test::crc16_of(bytes), 0xBB3D);
}

// Sums are taken 16 bytes at a time: every length and start around that
// step, and bytes of 0xff, where a sum that lost a carry would show.
TEST(ByteSum, MatchesAPlainSumAtAnyLengthAndStart) {
    std::mt19937 random(11);
    Bytes noise(70000);
    for (auto& byte : noise) byte = static_cast<std::uint8_t>(random());
    const struct {
        const char* name;
        Bytes bytes;
    } kinds[] = {{"0xff", Bytes(70000, 0xFF)}, {"noise", noise}};
    std::vector<std::size_t> lengths;
    for (std::size_t length = 0; length <= 70; ++length) lengths.push_back(length);
    for (std::size_t length : {255, 256, 257, 4095, 65536, 69983}) lengths.push_back(length);
    for (const auto& kind : kinds) {
        for (std::size_t start = 0; start < 17; ++start) {
            for (const std::size_t length : lengths) {
                const Bytes part(kind.bytes.begin() + static_cast<std::ptrdiff_t>(start),
                                 kind.bytes.begin() + static_cast<std::ptrdiff_t>(start + length));
                SCOPED_TRACE(std::string(kind.name) + ", start " + std::to_string(start) + ", length " +
                             std::to_string(length));
                ASSERT_EQ(byte_sum(kind.bytes.data() + start, length), test::byte_sum_of(part));
                ASSERT_EQ(byte_sum(kind.bytes.data() + start, length, 0x5A),
                          static_cast<std::uint8_t>(test::byte_sum_of(part) + 0x5A));
            }
        }
    }
}

// Noise may hold places shaped like headers; how many is its own business.
constexpr std::size_t kAnyNumber = ~std::size_t{0};

struct WalkCase {
    const char* name;
    Bytes image;
    bool recognised;
    std::vector<std::size_t> modules;  ///< offsets of the modules found
    std::size_t damaged;               ///< places shaped like headers that fail their check
};

Bytes with_byte_changed(Bytes bytes, std::size_t at) {
    bytes[at] ^= 0x01;
    return bytes;
}

// Random bytes, with "-lh" strewn in, and the whole method now and then.
Bytes noise_with_dashes(std::size_t size) {
    std::mt19937 random(7);
    Bytes bytes(size);
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
    for (std::size_t at = 0; at + 8 < size; at += 97) {
        const std::string piece = at % 3 == 0 ? "-lh5-" : "-lh";
        std::copy(piece.begin(), piece.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    }
    return bytes;
}

std::vector<WalkCase> walk_cases() {
    const Bytes stored = lha_module({1, "-lh0-", "awardext.rom", filler(300), {}, {}});
    const Bytes packed = lha_module({1, "-lh5-", "original.tmp", filler(500, 3), 0x1234, {}});
    // A module whose data holds a header that checks out: the walk must not take it.
    const Bytes nested = lha_module({0, "-lh0-", "outer", concat({filler(10), stored}), {}, {}});
    return {
        {"raw_code_only", concat({filler(200), test::signature(), filler(200)}), true, {}, 0},
        {"level_0", concat({filler(16), lha_module({0, "-lh0-", "a.bin", filler(64), {}, {}})}), true, {16}, 0},
        {"level_1", concat({stored, filler(8)}), true, {0}, 0},
        {"level_2", concat({filler(3), lha_module({2, "-lh0-", "b.bin", filler(64), {}, {}})}), true, {3}, 0},
        {"back_to_back",
         concat({packed, stored, filler(40), stored}),
         true,
         {0, packed.size(), packed.size() + stored.size() + 40},
         0},
        {"module_inside_module_data", nested, true, {0}, 0},
        {"damaged_sum", with_byte_changed(concat({filler(8), stored}), 8 + 1), true, {}, 1},
        {"damaged_level_2", with_byte_changed(lha_module({2, "-lh0-", "b.bin", filler(64), {}, {}}), 33), true, {}, 1},
        {"header_cut_short", Bytes(stored.begin(), stored.begin() + 20), true, {}, 0},
        {"data_past_the_end", Bytes(stored.begin(), stored.end() - 1), false, {}, 0},
        {"claims_4_GiB", lha_module({1, "-lh0-", "x", filler(10), {}, 0xFFFFFFF0}), false, {}, 0},
        {"noise_with_dashes", noise_with_dashes(1 << 16), true, {}, kAnyNumber},
    };
}

class LhaWalk : public ::testing::TestWithParam<WalkCase> {};

TEST_P(LhaWalk, FindsOnlyModulesThatCheckOut) {
    const WalkCase& c = GetParam();
    const LhaLayout layout = layout_of(c.image);
    EXPECT_EQ(layout.recognised, c.recognised) << layout.problem;
    std::vector<std::size_t> offsets;
    for (const LhaModule& module : layout.modules) {
        offsets.push_back(module.offset);
        EXPECT_LE(module.data_offset, module.end);
        EXPECT_LE(module.end, c.image.size());
    }
    EXPECT_EQ(offsets, c.modules);
    if (c.damaged != kAnyNumber) {
        EXPECT_EQ(layout.damaged.size(), c.damaged);
    }
}

INSTANTIATE_TEST_SUITE_P(Images, LhaWalk, ::testing::ValuesIn(walk_cases()),
                         [](const ::testing::TestParamInfo<WalkCase>& info) { return std::string(info.param.name); });

TEST(LhaWalk, ReadsEachLevelsFields) {
    for (int level : {0, 1, 2}) {
        const Bytes data = filler(77);
        const Bytes image = concat({filler(5), lha_module({level, "-lh0-", "awardeyt.rom", data, {}, {}})});
        const LhaLayout layout = layout_of(image);
        ASSERT_EQ(layout.modules.size(), 1u) << level;
        const LhaModule& module = layout.modules[0];
        EXPECT_EQ(module.level, level);
        EXPECT_EQ(module.method, "-lh0-");
        EXPECT_EQ(module.name, "awardeyt.rom");
        EXPECT_EQ(module.crc, test::crc16_of(data));
        EXPECT_EQ(module.end, image.size());
        EXPECT_EQ(Bytes(image.begin() + static_cast<std::ptrdiff_t>(module.data_offset), image.end()), data) << level;
    }
}

// Overlapping places shaped like level 2 headers, each claiming 64 KiB of
// header: checking each would cost a 64 KiB CRC, or a walk of an extended
// chain that breaks only at its 256th link. Either way the walk gives up on
// the layout instead of running for minutes.
TEST(LhaWalk, HeaderLookalikesEverywhereEndTheWalk) {
    struct Case {
        const char* name;
        std::uint8_t first_extended;  ///< the first extended header's size
    };
    const Case cases[] = {
        {"a common header whose CRC will not match", 5},
        {"extended headers chained past their limit", 32},  // each link lands on the next unit's
    };
    for (const Case& c : cases) {
        Bytes unit(32);
        unit[0] = unit[1] = 0xFF;
        const std::string method = "-lh0-";
        std::copy(method.begin(), method.end(), unit.begin() + 2);
        unit[20] = 2;
        unit[24] = c.first_extended;
        Bytes image;
        while (image.size() < (4u << 20)) image.insert(image.end(), unit.begin(), unit.end());
        const LhaLayout layout = layout_of(image);
        EXPECT_FALSE(layout.recognised) << c.name;
        EXPECT_EQ(layout.problem, "too many places are shaped like LHA headers") << c.name;
    }
}

std::size_t find(const Bytes& image, const Bytes& what) {
    return static_cast<std::size_t>(std::search(image.begin(), image.end(), what.begin(), what.end()) - image.begin());
}

const Routine kOneHalf = replacement_routine(kDividerSettings[0]);

TEST(PatchChecks, StoredModuleHoldingTheRoutine) {
    const Bytes image =
        concat({filler(64),
                lha_module({1, "-lh0-", "awardext.rom", concat({filler(100), test::signature(), filler(9)}), {}, {}})});
    const LhaLayout layout = layout_of(image);
    const std::size_t offset = find(image, test::signature());
    const PatchChecks checks = check_patch(image.data(), image.size(), layout, offset, kOneHalf);
    ASSERT_NE(checks.module, nullptr);
    EXPECT_EQ(checks.now.crc, CheckState::Good);
    EXPECT_EQ(checks.after.crc, CheckState::Bad);
    EXPECT_TRUE(checks.after.header_good);
    Bytes patched = image;
    std::copy(kOneHalf.begin(), kOneHalf.end(), patched.begin() + static_cast<std::ptrdiff_t>(offset));
    EXPECT_EQ(checks.after.crc_value,
              test::crc16_of(
                  Bytes(patched.begin() + static_cast<std::ptrdiff_t>(checks.module->data_offset), patched.end())));
    EXPECT_EQ(checks.sum_after, test::byte_sum_of(patched));
    EXPECT_EQ(describe_region(layout, checks, offset),
              "the routine at 0xd2 lies in LHA module \"awardext.rom\" (-lh0-, level 1, 0x40-0xf0): header check "
              "good, CRC-16 " +
                  test::hex(checks.now.crc_value, 4) + " matches its header");
    EXPECT_EQ(patch_warnings(checks),
              std::vector<std::string>{"the patch breaks the CRC-16 of LHA module \"awardext.rom\" at 0x40: a BIOS "
                                       "that checks it will refuse the module"});
}

TEST(PatchChecks, WhatThePatchBreaks) {
    const Bytes routine = test::signature();
    const Bytes packed = lha_module({1, "-lh5-", "original.tmp", filler(300, 5), 0x4242, {}});
    Bytes zero = concat({filler(40), routine, filler(40)});
    zero.push_back(static_cast<std::uint8_t>(-test::byte_sum_of(zero)));
    const Bytes stored_routine_in_header =
        lha_module({0, "-lh0-", std::string(routine.begin(), routine.end()), filler(10), {}, {}});
    const Bytes repatch = concat({filler(40), Bytes(kOneHalf.begin(), kOneHalf.end())});
    // Inside a compressed module the packed bytes change: it no longer unpacks.
    Bytes in_packed = lha_module({1, "-lh5-", "original.tmp", concat({filler(50), routine, filler(50)}), 0x4242, {}});
    struct Case {
        const char* name;
        Bytes image;
        std::vector<std::string> warnings;
    };
    const Case cases[] = {
        {"raw code", concat({filler(64), routine}), {}},
        {"compressed module before", concat({packed, filler(16), routine}), {}},
        {"image summing to zero",
         zero,
         {"the image sums to 0 modulo 256 and will not after the patch: if that is a "
          "checksum of its own, the patch breaks it"}},
        {"in the packed data",
         in_packed,
         {"the patch changes the packed data of compressed LHA module \"original.tmp\" at 0x0: it will not unpack "
          "as before"}},
        {"in a header",
         stored_routine_in_header,
         {"the patch changes the header of LHA module \"" +
          printable_name(std::string(routine.begin(), routine.end())) + "\" at 0x0, whose own check will then fail"}},
        {"already this divider", repatch, {}},
    };
    for (const Case& c : cases) {
        const LhaLayout layout = layout_of(c.image);
        std::size_t offset = find(c.image, routine);
        if (offset == c.image.size()) offset = find(c.image, Bytes(kOneHalf.begin(), kOneHalf.end()));
        const PatchChecks checks = check_patch(c.image.data(), c.image.size(), layout, offset, kOneHalf);
        EXPECT_EQ(patch_warnings(checks), c.warnings) << c.name;
    }
}

TEST(PatchChecks, TheSumMovesByTheRoutinesDifference) {
    // Each divider changes the 22 bytes' sum by its own amount: "1/2" by 0x9A.
    const Bytes image = concat({filler(64), test::signature(), filler(3)});
    const std::uint8_t sum = test::byte_sum_of(image);
    const auto move = [](const DividerSetting& row) {
        return static_cast<std::uint8_t>(test::byte_sum_of(test::replacement_with(row.first_index, row.second_index)) -
                                         test::byte_sum_of(test::signature()));
    };
    EXPECT_EQ(move(*find_divider_setting("1/2")), 0x9A);
    for (const DividerSetting& row : kDividerSettings) {
        const PatchChecks checks =
            check_patch(image.data(), image.size(), layout_of(image), 64, replacement_routine(row));
        EXPECT_EQ(checks.sum_before, sum);
        EXPECT_EQ(static_cast<std::uint8_t>(checks.sum_after - checks.sum_before), move(row)) << row.label;
    }
}

TEST(PatchChecks, DamagedOrUnknownLayoutsAreNotGuessedAt) {
    const Bytes stored =
        lha_module({1, "-lh0-", "awardext.rom", concat({filler(30), test::signature(), filler(5)}), {}, {}});
    const std::size_t offset = find(stored, test::signature());
    Bytes damaged = stored;
    damaged[1] ^= 0x01;
    const Bytes cut(stored.begin(), stored.end() - 1);
    const std::string at = test::hex(offset);
    const std::pair<Bytes, std::string> cases[] = {
        {damaged, "LHA layout not recognised: the routine at " + at +
                      " may lie in a module whose header at 0x0 fails its own check"},
        {cut,
         "LHA layout not recognised (the -lh0- header at 0x0 claims more bytes than the image has): where the "
         "routine at " +
             at + " lies is not known"},
    };
    for (const auto& [image, text] : cases) {
        const LhaLayout layout = layout_of(image);
        const PatchChecks checks = check_patch(image.data(), image.size(), layout, offset, kOneHalf);
        EXPECT_EQ(describe_region(layout, checks, offset), text);
        EXPECT_TRUE(patch_warnings(checks).empty());
    }
}

// File names reach the terminal as typed where they are text, escaped where
// a byte could move the cursor, end a line or be read as something else.
TEST(PrintableFileName, KeepsTextAndEscapesWhatCouldForgeALine) {
    const std::pair<std::string, std::string> cases[] = {
        {"bios-\xc5\x82.bin", "bios-\xc5\x82.bin"},     // UTF-8 stays
        {"a\nb\rc\x1b[2Kd", "a\\x0ab\\x0dc\\x1b[2Kd"},  // C0 controls
        {"x\x7fy", "x\\x7fy"},                          // DEL
        {"x\xc2\x85y", "x\\xc2\\x85y"},                 // NEL, a C1 control
        {"x\xe0\x80\x8ay", "x\\xe0\\x80\\x8ay"},        // a newline written overlong
        {"x\xffy\xc3", "x\\xffy\\xc3"},                 // no UTF-8, cut short
        {std::string("x\0y", 3), "x\\x00y"},            // NUL
    };
    for (const auto& [name, shown] : cases) EXPECT_EQ(printable_file_name(name), shown) << shown;
}

}  // namespace
}  // namespace quendel
