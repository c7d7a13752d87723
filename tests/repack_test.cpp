// SPDX-License-Identifier: MIT
// Patching inside a module, on images built from the format's description:
// what must change (the module, its header, its trailer's sum, the chain
// after it, the image checksum) and what must not (everything else).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "image/image_analysis.h"
#include "image/image_checksum.h"
#include "image/lha.h"
#include "image/repack.h"
#include "image/report_text.h"
#include "lzh/lzh.h"
#include "patch/apply.h"
#include "tests/award_image.h"
#include "tests/lha_images.h"
#include "tests/test_support.h"

namespace quendel {
namespace {

using test::award_image;
using test::AwardImage;
using test::Bytes;
using test::concat;
using test::filler;

// The replacement routine that every repack below writes in place of the search routine; it is
// copied into a Routine from its start, so it must be no longer than a Routine.
const Bytes kTwoFifths = test::replacement_with(7, 9);
// The byte run the analysis looks for; the tests embed it at known offsets in module data, stored
// data or free space.
const Bytes kSearch = test::signature();

// Gives the offset of the first match of needle at or after from; std::search returns end() when
// there is no match, so the result is then haystack.size(). from must not exceed haystack.size().
std::size_t find(const Bytes& haystack, const Bytes& needle, std::size_t from = 0) {
    return static_cast<std::size_t>(std::search(haystack.begin() + static_cast<std::ptrdiff_t>(from), haystack.end(),
                                                needle.begin(), needle.end()) -
                                    haystack.begin());
}

// The sums around the decompression code's page, as a table of images and
// the sums each bears out, in the order they are mended.
TEST(ImageSums, HoldOnlyWhereTheImageBearsThemOut) {
    // The reference image: 5000 filler bytes packed into an image whose image checksum and page
    // sum both hold, so each case breaks or remakes exactly one thing.
    const AwardImage good = award_image(filler(5000));
    // The page sum byte is the last byte of its 0x1000-byte page, so the page starts 0xFFF below
    // it; a sum at 0x1FFFF gives a page from 0x1F000.
    const std::size_t page = good.page_sum_at - 0xFFF;
    // name labels a failing case, change edits a fresh copy of the good image, and sums lists the
    // (kind, first summed byte) pairs expected, in the order find_image_sums reports them.
    struct Case {
        const char* name;
        std::function<void(Bytes&)> change;
        std::vector<std::pair<SumKind, std::size_t>> sums;  // kind, first byte summed
    };
    const std::vector<Case> cases = {
        {"both", [](Bytes&) {}, {{SumKind::Image, 0}, {SumKind::Page, page}}},
        {"checksum wrong, page sum made right",
         [&](Bytes& bytes) {
             // The checksum byte lies inside the page, so flipping it also breaks the page sum;
             // remaking the page sum afterwards leaves only the image checksum wrong.
             bytes[good.checksum_at] ^= 1;
             test::make_sum(bytes, page, good.page_sum_at);
         },
         {{SumKind::Page, page}}},
        {"page sum wrong", [&](Bytes& bytes) { bytes[good.page_sum_at] ^= 1; }, {{SumKind::Image, 0}}},
        {"no decompression code",
         [](Bytes& bytes) {
             // Lower-casing one letter of the marker hides the decompression code, so no sum is
             // reported even though both still hold.
             bytes[find(bytes, Bytes{'A', 'w', 'a', 'r', 'd'})] = 'a';
         },
         {}},
        // 6.00PG: the code takes the page below too, and the sum both pages.
        {"a block of two pages",
         [&](Bytes& bytes) {
             // A changed byte in the page below puts that page into the sum, so both sums are
             // remade.
             bytes[page - 0x800] = 0x12;
             // The image checksum is remade first and the two-page sum after it. The checksum byte
             // lies in the summed range, so the opposite order would leave the block sum stale.
             test::make_sum(bytes, 0, good.checksum_at);
             test::make_sum(bytes, page - 0x1000, good.page_sum_at);
         },
         {{SumKind::Image, 0}, {SumKind::Block, page - 0x1000}}},
    };
    for (const Case& c : cases) {
        // Each case starts from an unchanged copy, so one case's edits never reach the next.
        Bytes bytes = good.bytes;
        c.change(bytes);
        const std::vector<ImageSum> found = find_image_sums(bytes.data(), bytes.size());
        std::vector<std::pair<SumKind, std::size_t>> kinds;
        // Only kind and start are compared; the rest of each ImageSum is not checked here.
        for (const ImageSum& sum : found) kinds.emplace_back(sum.kind, sum.from);
        EXPECT_EQ(kinds, c.sums) << c.name;
    }
}

TEST(Analysis, FindsTheRoutineInsideACompressedModuleAndTheChainsTrailers) {
    // The search routine lies at unpacked offset 0x3000 of the first module, with different filler
    // before and after it.
    const Bytes data = concat({filler(0x3000, 2), kSearch, filler(0x800, 5)});
    const AwardImage image = award_image(data);
    const ImageAnalysis analysis = analyse_image(image.bytes.data(), image.bytes.size());
    // The routine exists only inside packed data, so the plain byte search of the image finds
    // nothing.
    EXPECT_FALSE(analysis.raw_found);
    ASSERT_EQ(analysis.layout.modules.size(), 3u);
    ASSERT_EQ(analysis.chains.size(), 1u);
    EXPECT_EQ(analysis.chains[0].end, image.chain_end);
    // Only the first module's trailer holds a sum byte; the second module's trailer has none.
    EXPECT_TRUE(analysis.trailers[0].sum_byte);
    EXPECT_FALSE(analysis.trailers[1].sum_byte);
    for (const ModuleContents& contents : analysis.contents) EXPECT_EQ(contents.state, UnpackState::Good);
    // Module 0 is the one whose unpacked data holds the routine, as the offset check below
    // confirms.
    ASSERT_EQ(analysis.routine_module(), 0);
    EXPECT_EQ(analysis.contents[0].hit.offset, 0x3000u);
    // The range in the message is inclusive, hence end - 1.
    EXPECT_EQ(routine_in_module(analysis, 0), "the search routine is inside compressed module \"original.tmp\" (0x0-" +
                                                  test::hex(analysis.layout.modules[0].end - 1) +
                                                  ") at unpacked offset 0x3000");
}

TEST(Repack, ChangesTheModuleItsTrailerTheChainAndTheChecksumOnly) {
    const Bytes data = concat({filler(0x3000, 2), kSearch, filler(0x800, 5)});
    const AwardImage image = award_image(data);
    const ImageAnalysis analysis = analyse_image(image.bytes.data(), image.bytes.size());
    // Routine is a fixed-size array: value-initialised to zeros, then filled from the start with
    // the replacement.
    Routine two_fifths{};
    std::copy(kTwoFifths.begin(), kTwoFifths.end(), two_fifths.begin());
    const RepackResult result = repack_module(image.bytes.data(), image.bytes.size(), analysis, 0, two_fifths);
    ASSERT_EQ(result.status, RepackStatus::Repacked) << result.problem;
    const Bytes& out = result.image;
    // The repacked image keeps the input's size; later modules move inside it rather than the file
    // growing.
    ASSERT_EQ(out.size(), image.bytes.size());

    // The new first module, read field by field.
    LhaModule first;
    // Reading the header back checks that the rewritten header still parses at offset 0.
    ASSERT_TRUE(read_lha_module(ImageView{out.data(), out.size()}, 0, first));
    Bytes unpacked;
    // The payload runs from data_offset to end. original_size comes from the new header, so a
    // wrong size field would fail here.
    ASSERT_EQ(lzh::decode(lzh::Method::Lh5, out.data() + first.data_offset, first.end - first.data_offset,
                          first.original_size, unpacked),
              lzh::DecodeStatus::Ok);
    // The expected data is the old unpacked data with only the routine's bytes replaced at 0x3000.
    Bytes expected = data;
    std::copy(kTwoFifths.begin(), kTwoFifths.end(), expected.begin() + 0x3000);
    EXPECT_EQ(unpacked, expected);
    EXPECT_EQ(first.crc, test::crc16_of(expected));
    const Bytes first_bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(first.end));
    // The trailer is a zero byte, then the byte sum of the whole module from offset 0 to its end.
    EXPECT_EQ(out[first.end], 0x00);
    EXPECT_EQ(out[first.end + 1], test::byte_sum_of(first_bytes));

    // The rest of the chain, byte for byte, where it moved to; free space after it.
    const std::size_t old_rest = analysis.layout.modules[0].end + 2;
    // Later modules start right after the two trailer bytes, both in the old layout and in the new
    // one.
    const std::size_t new_rest = first.end + 2;
    // rest counts the bytes of the later modules and their trailers, up to the old end of the
    // chain.
    const std::size_t rest = image.chain_end - old_rest;
    // The later modules must move unchanged: same bytes, new start.
    EXPECT_TRUE(std::equal(image.bytes.begin() + static_cast<std::ptrdiff_t>(old_rest),
                           image.bytes.begin() + static_cast<std::ptrdiff_t>(image.chain_end),
                           out.begin() + static_cast<std::ptrdiff_t>(new_rest)));
    const std::size_t new_end = new_rest + rest;
    // If the chain shrank, the bytes freed between the new and the old chain end must be 0xFF. For
    // example, a new end of 0x5100 and an old end of 0x5180 leave 0x80 such bytes. If it grew, the
    // loop runs zero times.
    for (std::size_t at = new_end; at < std::max(new_end, image.chain_end); ++at) {
        EXPECT_EQ(out[at], 0xFF) << at;
    }
    for (std::size_t at = std::max(new_end, image.chain_end); at < out.size(); ++at) {
        // Past the chain, only the two sum bytes may differ from the input.
        if (at != image.checksum_at && at != image.page_sum_at) {
            ASSERT_EQ(out[at], image.bytes[at]) << at;
        }
    }
    // Both sums, the page's after the checksum inside its page.
    Bytes sums = out;
    // The expected sums are computed on a copy, checksum first, because the checksum byte lies in
    // the page that the page sum covers.
    test::make_sum(sums, 0, image.checksum_at);
    test::make_sum(sums, image.page_sum_at - 0xFFF, image.page_sum_at);
    EXPECT_EQ(out[image.checksum_at], sums[image.checksum_at]);
    EXPECT_EQ(out[image.page_sum_at], sums[image.page_sum_at]);
    // If the new checksum happened to equal the old, this test could not show that it was remade.
    EXPECT_NE(out[image.checksum_at], image.bytes[image.checksum_at]) << "a sum this test cannot tell from the old";
    // Both modules after module 0 were moved.
    EXPECT_EQ(result.summary.moved, 2u);
    // The shift is signed: new chain end minus old, negative when the module shrank.
    EXPECT_EQ(static_cast<long long>(new_end) - static_cast<long long>(image.chain_end), result.summary.shift);
}

TEST(Repack, ARepackThatWouldGrowOverUsedBytesIsRefused) {
    // The routine twice: packed, the second is a match of the first, which
    // the patch takes away, so the module grows.
    const Bytes data = concat({filler(0x1000, 2), kSearch, filler(0x100, 5), kSearch, filler(0x100, 6)});
    // The image is kept mutable so the byte after the chain can be marked as used.
    AwardImage image = award_image(data);
    // Any byte other than 0xFF after the chain counts as used, so the module has no room to grow.
    image.bytes[image.chain_end] = 0x00;  // not free
    const ImageAnalysis analysis = analyse_image(image.bytes.data(), image.bytes.size());
    Routine two_fifths{};
    std::copy(kTwoFifths.begin(), kTwoFifths.end(), two_fifths.begin());
    const RepackResult result = repack_module(image.bytes.data(), image.bytes.size(), analysis, 0, two_fifths);
    EXPECT_EQ(result.status, RepackStatus::DoesNotFit);
    // A refusal returns no image at all, not a partly written one.
    EXPECT_TRUE(result.image.empty());
    // repack_refusal turns the result into the user's message; its text is checked, not only the
    // status.
    EXPECT_NE(repack_refusal(result).find("does not fit"), std::string::npos) << repack_refusal(result);
}

// The command: without --repack it says where the routine is and writes
// nothing; with it, the image above, and the report says what changed.
TEST(Repack, TheCommandPatchesInsideTheModuleOnlyWhenAsked) {
    test::TempDir dir;
    const std::string in = dir.file("in.bin");
    const std::string out = dir.file("out.bin");
    const AwardImage image = award_image(concat({filler(0x2000, 2), kSearch, filler(0x400, 5)}));
    test::write_file(in, image.bytes);
    // The "2/5" row is dereferenced unchecked, so the test presumes the setting exists.
    const DividerSetting& row = *find_divider_setting("2/5");
    std::vector<std::string> said;
    // Collects every message the run reports, so the exact list can be compared.
    const Report report = [&](const std::string& text, MessageKind) { said.push_back(text); };

    // Without the repack option the routine is searched for raw only. It is packed here, so
    // nothing is patched and no file is written.
    const ApplyResult plain = apply_divider(in, out, row, report);
    EXPECT_EQ(plain.status, ApplyStatus::SignatureNotFound);
    EXPECT_FALSE(std::filesystem::exists(out));
    ASSERT_NE(plain.report.analysis, nullptr);
    // Even the refused run carries an analysis that points the user to module 0.
    EXPECT_EQ(plain.report.analysis->routine_module(), 0);

    ApplyOptions options;
    options.repack = true;
    said.clear();
    // The same input with repack enabled; the messages are cleared so only this run's messages are
    // compared.
    const ApplyResult repacked = apply_divider(in, out, row, report, options);
    ASSERT_EQ(repacked.status, ApplyStatus::Patched);
    EXPECT_EQ(said, std::vector<std::string>{"Patch applied"});
    ASSERT_TRUE(repacked.report.repack.has_value());
    const std::vector<std::string> lines = apply_report_lines(repacked.report);
    // The report has two lines: what changed, then the check made before writing.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("Changed: repacked module \"original.tmp\" at 0x0: ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("Checked: before writing, the patched module was unpacked", 0), 0u) << lines[1];
    EXPECT_NE(lines[0].find("; 2 later modules moved "), std::string::npos) << lines[0];
    // The written file is analysed again to prove the result from the output itself.
    const ImageAnalysis written = analyse_image(test::read_file(out).data(), image.bytes.size());
    // Both sums are still found, so they were remade to hold.
    EXPECT_EQ(written.sums.size(), 2u);
    ASSERT_EQ(written.routine_module(), 0);
    // repatch marks that the replacement, not the search routine, sits at the routine's old
    // unpacked offset.
    EXPECT_TRUE(written.contents[0].hit.repatch);
    EXPECT_EQ(written.contents[0].hit.offset, 0x2000u);
}

// The raw routine in a stored module's data, after a compressed module that
// holds one too: the stored module is the one patched, its data at hand.
TEST(Repack, AStoredModuleAfterAnotherHolderIsStoredAgain) {
    // Here the routine lies 0x100 bytes into the stored module's data.
    const Bytes stored_data = concat({filler(0x100, 3), kSearch, filler(0x100, 4)});
    // A compressed module holding the routine, its trailer, a stored module holding it too, and
    // its trailer.
    Bytes image =
        concat({test::compressed_module("original.tmp", concat({filler(0x1000, 2), kSearch, filler(0x400, 5)})),
                Bytes{0x00}, test::lha_module({1, "-lh0-", "awardext.rom", stored_data, {}, {}}), Bytes{0x00}});
    // Padding with 0xFF gives the chain free space after it.
    image.resize(0x8000, 0xFF);
    const ImageAnalysis analysis = analyse_image(image.data(), image.size());
    // routine_module names the compressed module, yet choose_repack prefers module 1, whose data
    // is stored and can be patched directly.
    ASSERT_EQ(analysis.routine_module(), 0);
    const RepackChoice choice = choose_repack(analysis);
    ASSERT_EQ(choice.target, RepackTarget::Module);
    ASSERT_EQ(choice.module, 1u);
    Routine two_fifths{};
    std::copy(kTwoFifths.begin(), kTwoFifths.end(), two_fifths.begin());
    const RepackResult result = repack_image(image.data(), image.size(), analysis, choice, two_fifths);
    ASSERT_EQ(result.status, RepackStatus::Repacked) << result.problem;
    Bytes expected = image;
    // The search starts at the stored module's data, so it skips the copy in the compressed
    // module.
    const std::size_t at = find(image, kSearch, analysis.layout.modules[1].data_offset);
    std::copy(kTwoFifths.begin(), kTwoFifths.end(), expected.begin() + static_cast<std::ptrdiff_t>(at));
    const ImageAnalysis written = analyse_image(result.image.data(), result.image.size());
    ASSERT_EQ(written.layout.modules.size(), 2u);
    EXPECT_EQ(written.contents[1].state, UnpackState::Good);
    // The stored data is not moved: the replacement sits at exactly the offset where the search
    // routine was.
    EXPECT_TRUE(
        std::equal(kTwoFifths.begin(), kTwoFifths.end(), result.image.begin() + static_cast<std::ptrdiff_t>(at)));
    EXPECT_EQ(written.contents[0].state, UnpackState::Good);
    // Only the chosen holder changes; the compressed copy still holds the search routine.
    EXPECT_FALSE(written.contents[0].hit.repatch) << "the compressed module's copy is left as it was";
}

// --repack's one call: where choose_repack points, the image repack_image
// makes there; nothing where the image holds no routine.
TEST(Repack, RepackRoutinePatchesWhereTheChoiceFallsOrNowhere) {
    // One module holding the routine, and one of the same size of plain filler, for cases where
    // the routine is raw or absent.
    const Bytes module =
        test::compressed_module("original.tmp", concat({filler(0x1000, 2), kSearch, filler(0x400, 5)}));
    const Bytes plain = test::compressed_module("original.tmp", filler(0x1400, 2));
    struct Case {
        const char* name;
        Bytes image;
        RepackTarget target;
    };
    std::vector<Case> cases = {
        {"inside a module", concat({module, Bytes{0x00}}), RepackTarget::Module},
        {"raw, after the modules", concat({plain, Bytes{0x00}, filler(0x100, 0xFF), kSearch}), RepackTarget::Raw},
        {"nowhere", concat({plain, Bytes{0x00}}), RepackTarget::NotFound},
    };
    // One replacement is used for every case.
    Routine two_fifths{};
    std::copy(kTwoFifths.begin(), kTwoFifths.end(), two_fifths.begin());
    for (Case& c : cases) {
        // Each image is padded with 0xFF to the same size, so the chain has free space after it.
        c.image.resize(0x8000, 0xFF);
        const ImageAnalysis analysis = analyse_image(c.image.data(), c.image.size());
        const RepackChoice choice = choose_repack(analysis);
        // The choice is checked first so that a failure below can be blamed on the repack, not on
        // the choice.
        ASSERT_EQ(choice.target, c.target) << c.name;
        // repack_routine gives no result at all when there is nothing to patch.
        const std::optional<RepackResult> made = repack_routine(c.image.data(), c.image.size(), analysis, two_fifths);
        if (c.target == RepackTarget::NotFound) {
            EXPECT_FALSE(made.has_value()) << c.name;
            continue;
        }
        ASSERT_TRUE(made.has_value()) << c.name;
        EXPECT_EQ(made->status, RepackStatus::Repacked) << c.name << ": " << made->problem;
        EXPECT_EQ(made->summary.in_module, c.target == RepackTarget::Module) << c.name;
        // repack_routine must produce exactly the bytes that choose_repack followed by
        // repack_image produces.
        const RepackResult direct = repack_image(c.image.data(), c.image.size(), analysis, choice, two_fifths);
        EXPECT_EQ(made->image, direct.image) << c.name;
        // The replacement is where the search routine was: packed, or raw.
        const ImageAnalysis written = analyse_image(made->image.data(), made->image.size());
        // A module target is found through that module's contents, a raw one through the
        // image-wide raw hit.
        const RoutineHit& hit =
            c.target == RepackTarget::Module ? written.contents[choice.module].hit : written.raw_hit;
        EXPECT_TRUE(hit.repatch) << c.name;
    }
}

// Level 2 keeps the packed size without its headers and checks itself with
// a CRC-16 in its common extended header: both made anew.
TEST(Repack, ALevelTwoModuleGetsItsSizesAndHeaderCrcMadeAnew) {
    const Bytes data = concat({filler(0x2000, 2), kSearch, filler(0x600, 5)});
    // Packs the data with lh5 so that a level-2 header can be put around it by hand.
    const Bytes packed = lzh::encode_lh5(data.data(), data.size());
    Bytes module = test::lha_module({2, "-lh5-", "original.tmp", packed, test::crc16_of(data), {}});
    // Writes the unpacked size into bytes 11 to 14, little-endian.
    for (int i = 0; i < 4; ++i)
        module[11 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(data.size() >> (8 * i));
    // A level-2 header starts with its own total size, little-endian.
    const std::size_t header_size = module[0] | static_cast<std::size_t>(module[1]) << 8;
    // The header CRC is computed with its own field zeroed, then stored little-endian in bytes 27
    // and 28.
    module[27] = module[28] = 0;
    const std::uint16_t header_crc =
        test::crc16_of(Bytes(module.begin(), module.begin() + static_cast<std::ptrdiff_t>(header_size)));
    module[27] = static_cast<std::uint8_t>(header_crc);
    module[28] = static_cast<std::uint8_t>(header_crc >> 8);
    // A stored module follows, to check that the chain after the level-2 module still reads.
    Bytes image = concat(
        {module, Bytes{0x00}, test::lha_module({1, "-lh0-", "awardext.rom", filler(300, 3), {}, {}}), Bytes{0x00}});
    image.resize(0x8000, 0xFF);

    const ImageAnalysis analysis = analyse_image(image.data(), image.size());
    ASSERT_EQ(analysis.layout.modules.size(), 2u);
    ASSERT_EQ(analysis.layout.modules[0].level, 2);
    ASSERT_EQ(analysis.routine_module(), 0);
    Routine two_fifths{};
    std::copy(kTwoFifths.begin(), kTwoFifths.end(), two_fifths.begin());
    const RepackResult result = repack_module(image.data(), image.size(), analysis, 0, two_fifths);
    ASSERT_EQ(result.status, RepackStatus::Repacked) << result.problem;

    LhaModule first;
    // read_lha_module fails when the header's CRC-16 is wrong, so passing here shows the CRC was
    // remade.
    ASSERT_TRUE(read_lha_module(ImageView{result.image.data(), result.image.size()}, 0, first))
        << "the header's own CRC-16 fails";
    EXPECT_EQ(first.level, 2);
    // The header keeps its size, so the data still starts at the same offset.
    EXPECT_EQ(first.data_offset, header_size);
    // Level 2 keeps the packed size in bytes 7 to 10, counting only the payload and no header
    // bytes.
    const std::uint32_t packed_field = result.image[7] | result.image[8] << 8 | result.image[9] << 16 |
                                       static_cast<std::uint32_t>(result.image[10]) << 24;
    EXPECT_EQ(packed_field, first.end - first.data_offset);
    Bytes unpacked;
    ASSERT_EQ(lzh::decode(lzh::Method::Lh5, result.image.data() + first.data_offset, first.end - first.data_offset,
                          first.original_size, unpacked),
              lzh::DecodeStatus::Ok);
    Bytes expected = data;
    std::copy(kTwoFifths.begin(), kTwoFifths.end(), expected.begin() + 0x2000);
    EXPECT_EQ(unpacked, expected);
    EXPECT_EQ(first.crc, test::crc16_of(expected));
    const ImageAnalysis written = analyse_image(result.image.data(), result.image.size());
    ASSERT_EQ(written.layout.modules.size(), 2u);
    // The module after the repacked one still unpacks at its new place.
    EXPECT_EQ(written.contents[1].state, UnpackState::Good);
}

// A cancel raised at any look of a --repack run, from the read through the
// packing to the check of the new image, stops it with nothing written.
TEST(Repack, ACancelAtAnyLookStopsTheRunWithNothingWritten) {
    test::TempDir dir;
    const std::string in = dir.file("in.bin");
    const std::string out = dir.file("out.bin");
    // A large image, so the run reaches the cancel flag many times.
    const AwardImage image =
        award_image(concat({filler(0x8000, 2), kSearch, filler(0x8000, 5), Bytes(0x100000, 0)}), 0x40000);
    test::write_file(in, image.bytes);
    const DividerSetting& row = *find_divider_setting("2/5");
    const Report quiet = [](const std::string&, MessageKind) {};
    ApplyOptions options;
    options.repack = true;
    int looks = 0;
    {
        // A limit that is never reached: this run only counts how often the flag is read.
        test::CancelPartway never(1 << 30);
        options.cancel = never.cancel();
        ASSERT_EQ(apply_divider(in, out, row, quiet, options).status, ApplyStatus::Patched);
        // looks counts the reads of a full, successful run; each later run cancels at one of them.
        looks = never.looks();
    }
    // The full run's output is removed so the directory snapshot holds only the input.
    std::filesystem::remove(out);
    ASSERT_GT(looks, 10) << "the run hardly looks at the flag";
    const auto before = test::snapshot(dir.path().string());
    // Cancels at the first read, then the second, and so on up to the last. Each must be reported
    // as Interrupted and must leave the directory exactly as before.
    for (int at = 1; at <= looks; ++at) {
        test::CancelPartway partway(at);
        options.cancel = partway.cancel();
        EXPECT_EQ(apply_divider(in, out, row, quiet, options).status, ApplyStatus::Interrupted) << "look " << at;
        EXPECT_TRUE(partway.raised());
        EXPECT_EQ(test::snapshot(dir.path().string()), before) << "look " << at;
    }
}

// A routine in a stored module: --repack stores it again with its CRC-16
// and header made right, where a plain patch breaks the CRC-16.
TEST(Repack, AStoredModuleIsStoredAgainWithItsChecksMended) {
    test::TempDir dir;
    const std::string in = dir.file("in.bin");
    const std::string out = dir.file("out.bin");
    // The routine starts 300 bytes into the stored data.
    const Bytes data = concat({filler(300), kSearch, filler(40)});
    // A single stored module, its trailer, then 64 free bytes.
    const Bytes image =
        concat({test::lha_module({1, "-lh0-", "awardext.rom", data, {}, {}}), Bytes{0x00}, Bytes(64, 0xFF)});
    test::write_file(in, image);
    ApplyOptions options;
    options.repack = true;
    const ApplyResult result = apply_divider(
        in, out, *find_divider_setting("2/5"), [](const std::string&, MessageKind) {}, options);
    ASSERT_EQ(result.status, ApplyStatus::Patched);
    const Bytes written = test::read_file(out);
    LhaModule module;
    ASSERT_TRUE(read_lha_module(ImageView{written.data(), written.size()}, 0, module));
    Bytes expected = data;
    std::copy(kTwoFifths.begin(), kTwoFifths.end(), expected.begin() + 300);
    // The stored data stays where it was, with the replacement at offset 300.
    EXPECT_EQ(Bytes(written.begin() + static_cast<std::ptrdiff_t>(module.data_offset),
                    written.begin() + static_cast<std::ptrdiff_t>(module.end)),
              expected);
    // The header's CRC-16 is made for the patched data.
    EXPECT_EQ(module.crc, test::crc16_of(expected));
    const std::vector<std::string> warnings = report_warnings(result.report);
    ASSERT_EQ(warnings.size(), 1u);
    // An image with no image checksum gives exactly one warning, and it says so.
    EXPECT_EQ(warnings[0].rfind("no image checksum found", 0), 0u) << warnings[0];
}

// Images made to find outputs no proof covers. Each row: what --repack
// must do with it, and what the output (if any) must be.
TEST(Repack, HostileImagesAreRefusedOrFullyProven) {
    // said must appear somewhere in the run's messages. check is null exactly when no output may
    // be written, as the loop below requires.
    struct Case {
        const char* name;
        Bytes image;
        ApplyStatus status;
        const char* said;  ///< in a message of the run
        std::function<void(const Bytes& in, const Bytes& out, const ApplyResult&)> check;
    };
    // The replacement is taken from the divider setting, as apply_divider uses it, not from
    // kTwoFifths.
    const Routine two_fifths = replacement_routine(*find_divider_setting("2/5"));
    const Bytes two_fifths_bytes(two_fifths.begin(), two_fifths.end());
    std::vector<Case> cases;

    // The routine starting in a stored module's data and running past its end.
    const Bytes stored_data = concat({filler(100), Bytes(kSearch.begin(), kSearch.begin() + 10)});
    // The first 10 bytes of the routine end the stored data and the rest follows the module, so
    // the routine is in the image but not in the module's unpacked data.
    cases.push_back({"a routine across the end of a stored module",
                     concat({test::lha_module({1, "-lh0-", "awardext.rom", stored_data, {}, {}}),
                             Bytes(kSearch.begin() + 10, kSearch.end()), Bytes(0x10000, 0xFF)}),
                     ApplyStatus::RepackRefused, "not in its unpacked data", nullptr});

    // The routine in the packed bytes of a module that does not unpack.
    Bytes packed = concat({filler(40, 9), kSearch, filler(40, 4)});
    // The routine appears literally in bytes that claim to be lh5 data but do not decode.
    Bytes garbled = test::lha_module({1, "-lh5-", "original.tmp", packed, std::uint16_t{0x1234}, {}});
    garbled[11] = 0xE8;  // 1000 bytes unpacked, as the header says
    garbled[12] = 0x03;
    // The header's byte sum at offset 1 covers the header bytes after the first two; remaking it
    // keeps the header valid, so only the unpacking fails.
    garbled[1] = test::byte_sum_of(Bytes(garbled.begin() + 2, garbled.begin() + 2 + garbled[0]));
    cases.push_back({"a routine in a module's packed bytes", concat({garbled, Bytes{0x00}, Bytes(0x10000, 0xFF)}),
                     ApplyStatus::RepackRefused, "not in its unpacked data", nullptr});

    // A raw copy in free space and one inside the system module: the raw one is
    // patched, the other named.
    AwardImage copies = award_image(concat({filler(0x2000, 2), kSearch, filler(0x400, 5)}));
    // The raw copy is placed in free space, 0x100 bytes past the chain.
    const std::size_t raw_at = copies.chain_end + 0x100;
    std::copy(kSearch.begin(), kSearch.end(), copies.bytes.begin() + static_cast<std::ptrdiff_t>(raw_at));
    // The sums are remade after the raw copy is placed, checksum first, so the input's sums hold.
    test::make_sum(copies.bytes, 0, copies.checksum_at);
    test::make_sum(copies.bytes, copies.page_sum_at - 0xFFF, copies.page_sum_at);
    cases.push_back({"a raw copy and one in a module", copies.bytes, ApplyStatus::Patched, "Patch applied",
                     [&](const Bytes& in, const Bytes& out, const ApplyResult& result) {
                         EXPECT_EQ(result.hit.offset, raw_at);
                         // The whole output must equal the input with only the replacement and the
                         // two sums changed.
                         Bytes expected = in;
                         std::copy(two_fifths.begin(), two_fifths.end(),
                                   expected.begin() + static_cast<std::ptrdiff_t>(raw_at));
                         test::make_sum(expected, 0, copies.checksum_at);
                         test::make_sum(expected, copies.page_sum_at - 0xFFF, copies.page_sum_at);
                         EXPECT_TRUE(expected == out) << "bytes beyond the routine and the sums changed";
                         // The copy left inside the module is reported, not silently ignored.
                         const std::vector<std::string> warnings = report_warnings(result.report);
                         EXPECT_TRUE(std::any_of(warnings.begin(), warnings.end(), [](const std::string& line) {
                             return line.find(
                                        "1 other copy of the routine remains as it was: in module "
                                        "\"original.tmp\"") != std::string::npos;
                         })) << testing::PrintToString(warnings);
                     }});

    // The system module's sum is 0xff and free space follows: still its sum byte.
    Bytes sum_ff;
    // End of the module in the candidate image; its trailer's sum byte is at module_end + 1.
    std::size_t module_end = 0;
    // The header's CRC-16 moves with the data, so the sum is found by trying.
    for (unsigned tweak = 0; tweak < 0x10000 && (sum_ff.empty() || sum_ff[module_end + 1] != 0xFF); ++tweak) {
        const Bytes data = concat({filler(0x1000, 3), kSearch, filler(0x200, 4),
                                   Bytes{static_cast<std::uint8_t>(tweak), static_cast<std::uint8_t>(tweak >> 8)}});
        const Bytes module = test::compressed_module("original.tmp", data);
        module_end = module.size();
        // Module, zero byte and sum byte, then free space up to 0x10000 bytes in all.
        sum_ff = concat({module, Bytes{0x00, test::byte_sum_of(module)}, Bytes(0x10000 - module.size() - 2, 0xFF)});
    }
    // Stops the test if no try gave a sum of 0xFF.
    ASSERT_EQ(sum_ff[module_end + 1], 0xFF) << "no module summing to 0xff was made";
    cases.push_back(
        {"a module sum of 0xff before free space", sum_ff, ApplyStatus::Patched, "Patch applied",
         [](const Bytes&, const Bytes& out, const ApplyResult&) {
             LhaModule module;
             ASSERT_TRUE(read_lha_module(ImageView{out.data(), out.size()}, 0, module));
             // After the repack the trailer is still a zero byte and the module's new byte sum,
             // even though the old sum byte equalled the 0xFF free-space filler.
             EXPECT_EQ(out[module.end], 0x00);
             EXPECT_EQ(out[module.end + 1],
                       test::byte_sum_of(Bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(module.end))));
         }});

    // A module whose position code leaves a quarter of its codes unused: the
    // raw routine elsewhere is patched, and the module is named, not called good.
    const Bytes rest = lzh::encode_lh5(filler(300).data(), 300);
    // A hand-built bit stream ahead of a normally encoded 300-byte stream, with a code table the
    // existing comment calls incomplete.
    const Bytes incomplete = test::Bits()
                                 .put(16, 1)
                                 .put(5, 0)
                                 .put(5, 0)
                                 .put(9, 0)
                                 .put(9, 'x')
                                 .put(4, 2)
                                 .put(3, 1)
                                 .put(3, 2)
                                 .append(rest)
                                 .bytes();
    // The CRC-16 is that of an 'x' followed by the 300 filler bytes: the 301 bytes the header
    // claims.
    Bytes odd =
        test::lha_module({1, "-lh5-", "odd.rom", incomplete, test::crc16_of(concat({Bytes{'x'}, filler(300)})), {}});
    // The size field is little-endian: 45 + 1 * 256 = 301.
    odd[11] = 45;  // 301 bytes unpacked
    odd[12] = 1;
    // The header sum is remade after the size edit, so the header stays valid.
    odd[1] = test::byte_sum_of(Bytes(odd.begin() + 2, odd.begin() + 2 + odd[0]));
    cases.push_back({"a module with an incomplete code table",
                     concat({odd, Bytes{0x00}, kSearch, Bytes(0x10000, 0xFF)}), ApplyStatus::Patched, "Patch applied",
                     [](const Bytes&, const Bytes&, const ApplyResult& result) {
                         ASSERT_NE(result.report.analysis, nullptr);
                         // The module is marked Failed, not Good, even though the run patches the
                         // raw copy.
                         EXPECT_EQ(result.report.analysis->contents[0].state, UnpackState::Failed);
                         const std::vector<std::string> lines = layout_lines(*result.report.analysis);
                         ASSERT_EQ(lines.size(), 1u);
                         EXPECT_NE(lines[0].find("module \"odd.rom\""), std::string::npos) << lines[0];
                     }});

    // A BIOS inside a ZIP archive is no BIOS image.
    cases.push_back({"a ZIP archive", concat({Bytes{'P', 'K', 3, 4}, copies.bytes}), ApplyStatus::Refused,
                     "is a ZIP archive, not a BIOS image: unpack it first", nullptr});

    // Each case gets its own directory, so an output from one case cannot leak into the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const std::string in = dir.file("in.bin");
        const std::string out = dir.file("out.bin");
        test::write_file(in, c.image);
        std::string said;
        ApplyOptions options;
        options.repack = true;
        const ApplyResult result = apply_divider(
            in, out, *find_divider_setting("2/5"), [&](const std::string& text, MessageKind) { said += text + "\n"; },
            options);
        // On failure, the run's messages are printed with the status.
        EXPECT_EQ(result.status, c.status) << said;
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        // An output file must exist exactly when the case has a check.
        EXPECT_EQ(std::filesystem::exists(out), c.check != nullptr);
        if (c.check && std::filesystem::exists(out)) c.check(c.image, test::read_file(out), result);
    }
}

}  // namespace
}  // namespace quendel
