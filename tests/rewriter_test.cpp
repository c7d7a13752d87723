// SPDX-License-Identifier: MIT
#include "patch/rewriter.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <ostream>
#include <string>
#include <tuple>

#include "patch/routines/routines.h"
#include "tests/test_support.h"

namespace quendel {
namespace {

using test::Bytes;
using test::concat;
using test::contents;
using test::File;
using test::file_holding;
using test::filler;

const Bytes kSig = test::signature();
const Bytes kRep = test::replacement_with(6, 5);
// The first n bytes of the signature, for building partial matches; n must not exceed the
// signature's 22 bytes.
Bytes prefix(std::size_t n) {
    return Bytes(kSig.begin(), kSig.begin() + static_cast<long>(n));
}
// The signature from byte `from` to its end; together with prefix(from) it gives back the whole
// signature.
Bytes suffix(std::size_t from) {
    return Bytes(kSig.begin() + static_cast<long>(from), kSig.end());
}

// One row of the table: an input image, what rewriting it must produce and what both rewrite_image
// and locate_routine must report for it.
struct RewriteCase {
    const char* name;
    Bytes input;
    Bytes expected;  // empty with `unchanged` set: the output equals the input
    bool unchanged;
    std::int64_t offset;  // -1: SignatureNotFound
    // Set when the hit is an earlier replacement rather than the search routine, as in the two
    // "earlier patch ... then" rows where the replacement comes first.
    bool repatch = false;
};

// Test names and failures show the case by its name.
void PrintTo(const RewriteCase& c, std::ostream* out) {
    *out << c.name;
}

// Filler never holds 0x2E, the signature's first byte, so only the placed routines and partials
// can start a match; the two seeds make a and b differ.
std::vector<RewriteCase> rewrite_cases() {
    const Bytes a = filler(1000, 3), b = filler(777, 9);
    // Bytes 9 and 14 are 7 and 9, the same bytes routines_test lists for "2/5".
    const Bytes earlier = test::replacement_with(7, 9);  // an image patched before, with 2/5
    Bytes not_quite = earlier;
    // Byte 15 is a fixed zero of the replacement, so this copy must not be taken for an earlier
    // patch; the signature after it starts at 1000 + 22 = 1022.
    not_quite[15] = 0x01;  // one fixed byte of our routine differs
    return {
        {"empty", {}, {}, true, -1},
        {"exactly the signature", kSig, kRep, false, 0},
        {"two occurrences: only the first replaced", concat({a, kSig, b, kSig}), concat({a, kRep, b, kSig}), false,
         1000},
        {"adjacent occurrences", concat({kSig, kSig}), concat({kRep, kSig}), false, 0},
        {"at the very end", concat({a, kSig}), concat({a, kRep}), false, 1000},
        {"ends after ten signature bytes", concat({a, prefix(10)}), {}, true, -1},
        {"all FF", Bytes(5000, 0xFF), {}, true, -1},
        {"no signature", concat({a, b}), {}, true, -1},
        // A match is found even where it begins inside a broken partial match.
        {"2E 2E then the rest", concat({{0x2E}, kSig}), concat({{0x2E}, kRep}), false, 1},
        {"2E 2E 2E then the rest", concat({{0x2E, 0x2E}, kSig, a}), concat({{0x2E, 0x2E}, kRep, a}), false, 2},
        {"six bytes after a partial start", concat({prefix(6), kSig}), concat({prefix(6), kRep}), false, 6},
        {"after thirteen bytes of a partial", concat({prefix(13), kSig, b}), concat({prefix(13), kRep, b}), false, 13},
        {"partial of 21 then whole", concat({prefix(21), kSig}), concat({prefix(21), kRep}), false, 21},
        {"broken partials only", concat({prefix(21), a, prefix(7), {0x00}, prefix(14)}), {}, true, -1},
        {"signature split by a byte", concat({prefix(11), {0x90}, suffix(11)}), {}, true, -1},
        // An earlier patch ahead of every search routine only gets the new divider.
        {"earlier patch alone", concat({a, earlier, b}), concat({a, kRep, b}), false, 1000, true},
        {"earlier patch, then a search routine", concat({earlier, a, kSig}), concat({kRep, a, kSig}), false, 0, true},
        {"search routine, then an earlier patch", concat({a, kSig, earlier}), concat({a, kRep, earlier}), false, 1000},
        {"almost our routine", concat({a, not_quite, kSig}), concat({a, not_quite, kRep}), false, 1022},
    };
}

// Each test gets a block size and a case, so every case runs at all eight block sizes.
class RewriteTable : public ::testing::TestWithParam<std::tuple<std::size_t, RewriteCase>> {};

TEST_P(RewriteTable, RewritesTheFirstRoutineOnlyAndLocatesTheSame) {
    const auto& [block_size, c] = GetParam();
    File in = file_holding(c.input), out(test::temporary_stream());
    RewriteOptions options;
    options.block_size = block_size;
    // kReplacementInitial holds the "1/2" bytes (checked in routines_test), which is why the
    // expected images use kRep.
    const RewriteResult result = rewrite_image(in.get(), out.get(), kReplacementInitial, options);
    EXPECT_EQ(contents(out.get()), c.unchanged ? c.input : c.expected);
    // `in` has been read through, so locating needs a fresh stream over the same input.
    File again = file_holding(c.input);
    const RewriteResult located = locate_routine(again.get(), options);
    // Both calls must report the same outcome, offset and repatch flag for the same image.
    for (const RewriteResult& r : {result, located}) {
        if (c.offset < 0) {
            EXPECT_EQ(r.outcome, PatchOutcome::SignatureNotFound);
        } else {
            EXPECT_EQ(r.outcome, PatchOutcome::Patched);
            EXPECT_EQ(r.hit.offset, static_cast<std::uint64_t>(c.offset));
            EXPECT_EQ(r.hit.repatch, c.repatch);
        }
    }
}

// Blocks smaller than, equal to and around the routine's length move the
// occurrences across block borders.
INSTANTIATE_TEST_SUITE_P(Cases, RewriteTable,
                         ::testing::Combine(::testing::Values(1, 2, 7, 21, 22, 23, 1000, 65536),
                                            ::testing::ValuesIn(rewrite_cases())),
                         [](const ::testing::TestParamInfo<RewriteTable::ParamType>& info) {
                             // Test names may hold only letters, digits and underscores: "2E 2E
                             // then the rest" at block 7 becomes "2E_2E_then_the_rest_block7".
                             std::string name = std::get<1>(info.param).name;
                             for (char& ch : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             }
                             return name + "_block" + std::to_string(std::get<0>(info.param));
                         });

// Patches with "2/5" (indexes 7, 9), then patches that output again with "1/3" (4, 3), so the
// second run must find the first run's routine.
TEST(Rewriter, WritesTheGivenRoutineAndReportsTheIndexesItReplaced) {
    File in = file_holding(concat({filler(100), kSig})), out(test::temporary_stream());
    ASSERT_EQ(rewrite_image(in.get(), out.get(), replacement_routine(*find_divider_setting("2/5"))).outcome,
              PatchOutcome::Patched);
    EXPECT_EQ(contents(out.get()), concat({filler(100), test::replacement_with(7, 9)}));

    // The patched output is copied into a fresh stream, positioned at its start, before the second
    // rewrite.
    File patched = file_holding(contents(out.get())), again(test::temporary_stream());
    const RewriteResult repatched =
        rewrite_image(patched.get(), again.get(), replacement_routine(*find_divider_setting("1/3")));
    EXPECT_TRUE(repatched.hit.repatch);
    // The hit reports the indexes the old routine held, not the ones being written.
    EXPECT_EQ(repatched.hit.first_index, 7);
    EXPECT_EQ(repatched.hit.second_index, 9);
    EXPECT_EQ(contents(again.get()), concat({filler(100), test::replacement_with(4, 3)}));
}

// A flag raised from another thread partway through stops the copy at the
// block that saw it, before the routine and after it alike.
TEST(Rewriter, ACancelRaisedPartwayStopsTheCopyAtThatBlock) {
    constexpr std::size_t kBlock = 64;
    // 640 filler bytes put the routine exactly at the start of the eleventh 64-byte block; the
    // image is 640 + 22 + 640 = 1302 bytes.
    const Bytes image = concat({filler(10 * kBlock), kSig, filler(10 * kBlock)});
    // Looks 2 and 5 fall before the routine's block, 15 after it.
    for (const int at : {2, 5, 15}) {
        SCOPED_TRACE(at);
        File in = file_holding(image), out(test::temporary_stream());
        test::CancelPartway partway(at);
        RewriteOptions options;
        options.block_size = kBlock;
        options.cancel = partway.cancel();
        EXPECT_EQ(rewrite_image(in.get(), out.get(), kReplacementInitial, options).outcome, PatchOutcome::Interrupted);
        EXPECT_TRUE(partway.raised());
        const std::size_t copied = contents(out.get()).size();
        EXPECT_GT(copied, 0u);
        // At most one block is copied per look before the at-th, so at 15 no more than 960 bytes
        // may reach the output.
        EXPECT_LE(copied, static_cast<std::size_t>(at) * kBlock);
    }
}

TEST(ScanImage, CountsSignaturesAndReadsAnExistingReplacement) {
    // Block sizes of one byte, exactly the routine's length and one block holding the whole image.
    for (std::size_t block : {std::size_t{1}, std::size_t{22}, std::size_t{4096}}) {
        SCOPED_TRACE(block);
        // Replacement at 300, signature at 322, a lone 0x2E at 344 and a second signature at 345:
        // 367 bytes in all.
        File patched = file_holding(concat({filler(300), test::replacement_with(7, 9), kSig, {0x2E}, kSig}));
        const ImageScan scan = scan_image(patched.get(), block);
        EXPECT_FALSE(scan.read_error);
        EXPECT_EQ(scan.size, 300u + 22 + 22 + 1 + 22);
        // The lone 0x2E between the two signatures must not hide the second one.
        EXPECT_EQ(scan.signature_count, 2u);
        EXPECT_EQ(scan.first_signature, 322u);
        EXPECT_TRUE(scan.has_replacement);
        EXPECT_EQ(scan.first_replacement, 300u);
        EXPECT_EQ(scan.first_index, 7);
        EXPECT_EQ(scan.second_index, 9);

        // Filler holds no 0x2E, so no signature can appear in it.
        File plain = file_holding(filler(5000));
        const ImageScan none = scan_image(plain.get(), block);
        EXPECT_EQ(none.signature_count, 0u);
        EXPECT_FALSE(none.has_replacement);
    }
}

}  // namespace
}  // namespace quendel
