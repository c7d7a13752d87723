// SPDX-License-Identifier: MIT
// quendel-patch end to end: what scripts see (exit statuses, streams, files).

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <sstream>
#include <vector>

#include "image/image_checks.h"
#include "patch/routines/routines.h"
#include "quendel_version.h"
#include "tests/award_image.h"
#include "tests/cli_fixture.h"
#include "tests/lha_images.h"
#include "tests/system_cpu_info.h"
#include "tests/test_support.h"

namespace quendel {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::Cli;
using test::concat;
using test::filler;
using test::shell_quoted;
using test::tool;

// The fixture holds the signature at 0x1234 and again 500 bytes later. Only the first is replaced,
// and --divider 2/5 is expected to write replacement_with(7, 9). Both status lines go to standard
// output and nothing goes to standard error, so scripts can tell the streams apart.
TEST_F(Cli, PatchesAndPrintsTheOffset) {
    const auto r = tool("--divider 2/5 " + shell_quoted(in) + " " + shell_quoted(out));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Patch applied\nRoutine replaced at offset 0x1234\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(test::read_file(out),
              concat({filler(0x1234), test::replacement_with(7, 9), filler(500), test::signature()}));
}

// Status 1 means the image holds nothing the tool can patch, and status 2 means a usage or file
// error. Every case must also leave no output file and print no "Patch applied".
TEST_F(Cli, ExitStatusesByOutcome) {
    // Plain filler holds no search routine and no LHA module, so patching it is the one case here
    // that ends with status 1.
    test::write_file(dir.file("plain.bin"), filler(3000));
    struct Case {
        std::string args;
        int status;
        std::string err_contains;
    };
    // The cases cover an input that is also the output, an empty input name, a missing file, a
    // divider outside the table (the message lists the three allowed), an unknown option, a
    // missing OUTPUT, a missing --divider, --check combined with --divider, and --check on a
    // folder or a missing file.
    std::vector<Case> cases = {
        {"--divider 1/3 " + shell_quoted(dir.file("plain.bin")) + " " + shell_quoted(out), 1,
         "quendel-patch: Sorry, i don't know how to apply patch to this file"},
        {"--divider 1/3 " + shell_quoted(in) + " " + shell_quoted(in), 2,
         "quendel-patch: Input BIOS name must be different than Output BIOS name"},
        {"--divider 1/3 " + shell_quoted("") + " " + shell_quoted(out), 2,
         "quendel-patch: Please, provide a input BIOS name"},
        {"--divider 1/3 " + shell_quoted(dir.file("none")) + " " + shell_quoted(out), 2,
         "Can't open " + dir.file("none") + "!!!"},
        {"--divider 1/4 " + shell_quoted(in) + " " + shell_quoted(out), 2, "{1/2,2/5,1/3}"},
        {"--bogus", 2, "Usage: quendel-patch --divider D [--repack] INPUT OUTPUT\n"},
        {"--divider 1/2 " + shell_quoted(in), 2, "INPUT and OUTPUT"},
        {shell_quoted(in) + " " + shell_quoted(out), 2, "--divider"},
        {"--check " + shell_quoted(in) + " --divider 1/2", 2, "excludes"},
        {"--check " + shell_quoted(dir.path().string()), 2, "Can't open " + dir.path().string() + "!!!"},
        {"--check " + shell_quoted(dir.file("none")), 2, "Can't open " + dir.file("none") + "!!!"},
    };
    // Standard error is matched by substring, so a message may carry more text, such as the
    // system's reason, around the part checked.
    for (const Case& c : cases) {
        const auto r = tool(c.args);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.err;
        EXPECT_NE(r.err.find(c.err_contains), std::string::npos) << c.args << "\n" << r.err;
        EXPECT_EQ(r.out.find("Patch applied"), std::string::npos) << c.args;
        // The output path is never created by a failing run, so the tool must decide before it
        // opens OUTPUT.
        EXPECT_FALSE(fs::exists(out)) << c.args;
    }
    // The input survives even the case that names it as its own output, because that case is
    // refused before anything is written.
    EXPECT_EQ(test::read_file(in), image);
}

// The lines --check gives on the routines: its first three. What follows is
// on the image's own checks.
std::string routine_lines(const std::string& out) {
    // Each search starts one past the previous newline, but the first starts at 0. For
    // "a\nb\nc\nd\n" the newlines fall at 1, 3 and 5, so the result is "a\nb\nc\n". Output with
    // fewer than three newlines is returned whole.
    std::size_t end = 0;
    for (int line = 0; line < 3 && end != std::string::npos; ++line) end = out.find('\n', end + (line > 0));
    return end == std::string::npos ? out : out.substr(0, end + 1);
}

// --check reads the image and tells what applying would do: the first search routine and how many
// there are, any replacement routine, and whether patching can succeed.
TEST_F(Cli, CheckReadsOnlyAndTellsWhatApplyingWouldDo) {
    auto r = tool("--check " + shell_quoted(in));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(routine_lines(r.out), in + ": search routine at 0x1234, 2 in all (only the first is ever replaced)\n" +
                                        in + ": no replacement routine\n" + in +
                                        ": can be patched: applying replaces the search routine at 0x1234\n");

    // After a patch the second routine is reported at 0x143e: 0x1234 plus the 22 bytes of the
    // replacement plus 500 bytes of filler.
    ASSERT_EQ(tool("--divider 1/3 " + shell_quoted(in) + " " + shell_quoted(out)).status, 0);
    r = tool("--check " + shell_quoted(out));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(routine_lines(r.out),
              out + ": search routine at 0x143e\n" + out + ": replacement routine at 0x1234, divider 1/3\n" + out +
                  ": can be patched: applying changes the divider of the replacement routine at 0x1234\n");

    // Our routine after the search routine: applying would patch the search routine.
    test::write_file(out, concat({filler(16), test::signature(), test::replacement_with(8, 2)}));
    // The signature sits at 0x10 and the replacement routine at 0x10 + 22 = 0x26. Indexes 8 and 2
    // match no table row, so they are given raw, and the earlier search routine is what applying
    // would replace.
    r = tool("--check " + shell_quoted(out));
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find(": replacement routine at 0x26, divider indexes 8 and 2 (no divider of the table)\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(": can be patched: applying replaces the search routine at 0x10\n"), std::string::npos)
        << r.out;

    test::write_file(out, filler(100));
    // "-" reads standard input and is named "-" in every line. 100 bytes of filler hold no
    // routine, so --check ends with status 1.
    r = tool("--check -  < " + shell_quoted(out));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(routine_lines(r.out),
              "-: search routine not found\n-: no replacement routine\n-: cannot be patched: applying would fail\n");
    // Bytes with no LHA module at all: a layout Quendel does not know, said so.
    EXPECT_NE(r.out.find("-: search routine not found in the raw bytes, and no LHA module found to look into: the "
                         "image's layout is not one Quendel knows\n"),
              std::string::npos)
        << r.out;
    // --check must not write the file it reads, even when it reports failure.
    EXPECT_EQ(test::read_file(out), filler(100));
}

// The first routine, once replaced, is found again and only its divider changes. The second search
// routine at 0x143e stays a search routine.
TEST_F(Cli, RepatchingChangesOnlyTheFirstRoutinesDividerAndSaysFromWhat) {
    const std::string again = dir.file("again.bin");
    ASSERT_EQ(tool("-d 2/5 " + shell_quoted(in) + " " + shell_quoted(out)).status, 0);
    struct Case {
        std::string divider, line;
    };
    const Case cases[] = {
        {"1/3", "Divider changed from 2/5 to 1/3 at offset 0x1234\n"},
        {"2/5", "Divider was already 2/5 at offset 0x1234\n"},
    };
    for (const Case& c : cases) {
        // Each run reads the image patched with 2/5. 1/3 reports the change from 2/5, and 2/5
        // reports that nothing changed while still printing "Patch applied".
        const auto r = tool("-d " + c.divider + " " + shell_quoted(out) + " " + shell_quoted(again));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "Patch applied\n" + c.line);
        // The test expects 1/3 to write replacement_with(4, 3), while 2/5 leaves
        // replacement_with(7, 9) as the first patch wrote it.
        const Bytes expected =
            concat({filler(0x1234), c.divider == "1/3" ? test::replacement_with(4, 3) : test::replacement_with(7, 9),
                    filler(500), test::signature()});
        EXPECT_EQ(test::read_file(again), expected) << "the later search routine must stay";
    }
}

// The status lines move to standard error whenever standard output carries the image. That happens
// when OUTPUT is "-", and also when OUTPUT names the file standard output is already redirected
// to.
TEST_F(Cli, StandardStreamsCarryTheImageAndTextGoesToStandardError) {
    const Bytes patched = concat({filler(0x1234), test::replacement_with(7, 9), filler(500), test::signature()});
    const std::string result = dir.file("result.bin");
    struct Case {
        std::string args;
        bool image_on_stdout;  // then every status line goes to standard error
    };
    const Case cases[] = {
        {"-d 2/5 - - < " + shell_quoted(in) + " > " + shell_quoted(result), true},
        {"-d 2/5 " + shell_quoted(in) + " " + shell_quoted(result) + " > " + shell_quoted(result), true},
        {"-d 2/5 - " + shell_quoted(result) + " < " + shell_quoted(in), false},
    };
    for (const Case& c : cases) {
        // Removing the result first means the file read back can only have been written by this
        // case.
        std::filesystem::remove(result);
        const auto r = tool(c.args);
        // Streamed from standard input to standard output, the image is not kept to look at its checks.
        const std::string lines =
            "Patch applied\nRoutine replaced at offset 0x1234\n" +
            std::string(&c == &cases[0] ? "Note: the image's own checks were not examined (it was streamed, not kept)\n"
                                        : "");
        // The second case shows the image landing whole in the file even though the shell's
        // redirect points at that same file.
        EXPECT_EQ(r.status, 0) << c.args;
        EXPECT_EQ(test::read_file(result), patched) << c.args;
        EXPECT_EQ(r.err, c.image_on_stdout ? lines : "") << c.args;
        EXPECT_EQ(r.out, c.image_on_stdout ? "" : lines) << c.args;
    }
}

// Images built from the LHA format's description. --check says where the
// routine lies and what each divider's patch does to the image's own checks;
// applying warns of each check it breaks, after the lines it always prints.
TEST_F(Cli, CheckTellsWhatThePatchDoesToTheImagesOwnChecks) {
    // The 22-byte search routine, placed at chosen offsets in each image below.
    const Bytes routine = test::signature();
    // The default CRC field is expected to come out matching the payload, since the "in a stored
    // module" case reports its CRC-16 as good.
    const Bytes stored =
        test::lha_module({1, "-lh0-", "awardext.rom", concat({filler(300), routine, filler(40)}), {}, {}});
    // Byte 1 of a level 1 header holds the header's sum (see compressed_module), so flipping its
    // low bit makes the header fail its own check.
    Bytes damaged = stored;
    damaged[1] ^= 0x01;
    Bytes zero = concat({filler(64), routine, filler(64)});
    // The appended byte is the negation of the sum, so the whole image sums to 0 modulo 256. A sum
    // of 0x37, for example, gets 0xC9.
    zero.push_back(static_cast<std::uint8_t>(-test::byte_sum_of(zero)));
    Bytes noise = filler(2000, 9);
    // Writing "-lh" every 131 bytes makes the noise look like LHA method ids in many places. None
    // of them forms a header, so the tool must still report no modules.
    for (std::size_t at = 0; at + 8 < noise.size(); at += 131) {
        noise[at] = '-';
        noise[at + 1] = 'l';
        noise[at + 2] = 'h';
    }
    // The CRC-16 of the stored module's payload as it stands before any patch.
    const std::uint16_t crc = test::crc16_of(concat({filler(300), routine, filler(40)}));
    // The stored module's CRC-16 as each divider's patch leaves it.
    const auto crc_after = [](const DividerSetting& row) {
        // The routine the divider row writes replaces the 22 signature bytes at the same place, so
        // its CRC-16 is the one the patched module would carry.
        const Routine written = replacement_routine(row);
        return test::crc16_of(concat({filler(300), Bytes(written.begin(), written.end()), filler(40)}));
    };
    const std::string crc_broken =
        "the patch breaks the CRC-16 of LHA module \"awardext.rom\" at 0x0: a BIOS that "
        "checks it will refuse the module";
    const std::string zero_broken =
        "the image sums to 0 modulo 256 and will not after the patch: if that is a "
        "checksum of its own, the patch breaks it";
    const std::string no_checksum = "no image checksum found (no rule Quendel knows holds on this image)";
    struct Case {
        const char* name;
        Bytes image;
        std::vector<std::string> lines;  ///< after the sum line, before the lines for each divider
        bool in_stored_module;           ///< then each divider's line gives the module's checks
        std::vector<std::string> warnings;
    };
    // Offsets in the expected lines follow from the layouts. The raw routine sits at 100 = 0x64,
    // the routine after the noise at 2000 = 0x7d0, and in the stored module at 0x15a, past its
    // header and 300 bytes of filler.
    const Case cases[] = {
        {"raw code only",
         concat({filler(100), routine, filler(100)}),
         {"no LHA modules found", no_checksum, "the routine at 0x64 lies outside every LHA module (none found)"},
         false,
         {}},
        // Free space after it, as in a BIOS: a file of modules alone is an LHA archive.
        {"in a stored module",
         concat({stored, Bytes(256, 0xFF)}),
         {"LHA chain at 0x0: 1 module (0 compressed), its header and CRC-16 good", no_checksum,
          "the routine at 0x15a lies in LHA module \"awardext.rom\" (-lh0-, level 1, 0x0-0x197): header check good, "
          "CRC-16 " +
              test::hex(crc, 4) + " matches its header"},
         true,
         {crc_broken}},
        {"compressed module before",
         concat({test::lha_module({1, "-lh5-", "original.tmp", filler(400, 4), 0x1234, {}}), routine}),
         {"LHA chain at 0x0: 1 module (1 compressed), headers good; module \"original.tmp\" (0x0-0x1bd): its "
          "packed data does not unpack",
          no_checksum, "the routine at 0x1be lies outside every LHA module (1 found)"},
         false,
         {}},
        {"damaged header",
         damaged,
         {"no LHA modules found", no_checksum,
          "1 place shaped like an LHA header fails its own check (first at 0x0): damage, or bytes that look so by "
          "chance",
          "LHA layout not recognised: the routine at 0x15a may lie in a module whose header at 0x0 fails its own "
          "check"},
         false,
         {}},
        // The sum of 0 and the checksum line agree: a checksum of a kind no rule names.
        {"summing to zero",
         zero,
         {"no LHA modules found",
          "no image checksum found by a rule Quendel knows: the sum of 0 may be one of another kind",
          "the routine at 0x40 lies outside every LHA module (none found)"},
         false,
         {zero_broken}},
        {"noise holding -lh",
         concat({noise, routine}),
         {"no LHA modules found", no_checksum, "the routine at 0x7d0 lies outside every LHA module (none found)"},
         false,
         {}},
    };
    // How a divider moves the image's sum: its replacement's bytes less the routine's.
    const auto move = [](const DividerSetting& row) {
        // Sums wrap modulo 256, so the patched image sums to the old sum plus this difference. If
        // the replacement's bytes sum 0x10 more than the signature's, an image sum of 0xF8 becomes
        // 0x08.
        return static_cast<std::uint8_t>(test::byte_sum_of(test::replacement_with(row.first_index, row.second_index)) -
                                         test::byte_sum_of(test::signature()));
    };
    for (const Case& c : cases) {
        test::write_file(in, c.image);
        const auto check = tool("--check " + shell_quoted(in));
        EXPECT_EQ(check.status, 0) << c.name;
        // A sum of 0 adds a note to the sum line, since it may mean the image carries a checksum
        // of its own.
        const std::uint8_t sum = test::byte_sum_of(c.image);
        std::string expected =
            routine_lines(check.out) + in + ": image sum " + test::hex(sum, 2) + " (all bytes, modulo 256)" +
            (sum == 0 ? ": the image sums to 0, a sign that it carries a checksum of its own" : "") + "\n";
        for (const std::string& line : c.lines) expected += in + ": " + line + "\n";
        // One line for each row of kDividerSettings, in table order, gives the image sum that
        // divider's patch would leave.
        for (const DividerSetting& row : kDividerSettings) {
            // Only when the routine lies in the good stored module does the line add the module's
            // header check and its changed CRC-16 against the one in the header.
            const std::string after = c.in_stored_module
                                          ? ", module header check good, CRC-16 " + test::hex(crc_after(row), 4) +
                                                " where the header says " + test::hex(crc, 4)
                                          : "";
            expected += in + ": after --divider " + row.label + ": image sum " +
                        test::hex(static_cast<std::uint8_t>(sum + move(row)), 2) + after + "\n";
        }
        for (const std::string& warning : c.warnings) expected += in + ": warning: " + warning + "\n";
        // None of these is a whole BIOS image: too small for any flash chip.
        std::string size = std::to_string(c.image.size());
        // One comma before the last three digits suffices, because every image here is under a
        // million bytes. 2022 bytes, for example, becomes "2,022".
        if (size.size() > 3) size.insert(size.size() - 3, ",");
        expected += in + ": warning: the image is " + size +
                    " bytes, no flash chip's size (a power of two from 64 KiB to 4 MiB): check that it is a whole BIOS "
                    "image\n";
        EXPECT_EQ(check.out, expected) << c.name;

        // Applying still succeeds with status 0. The warnings only inform, and they follow the
        // status lines on standard output with the prefix "Warning: ".
        const auto apply = tool("-d 1/2 " + shell_quoted(in) + " " + shell_quoted(out));
        EXPECT_EQ(apply.status, 0) << c.name;
        // The reported offset is where the first signature begins in the image, found the same way
        // std::search finds it.
        std::string applied =
            "Patch applied\nRoutine replaced at offset " +
            test::hex(static_cast<std::size_t>(
                std::search(c.image.begin(), c.image.end(), routine.begin(), routine.end()) - c.image.begin())) +
            "\n";
        for (const std::string& warning : c.warnings) applied += "Warning: " + warning + "\n";
        EXPECT_EQ(apply.out, applied) << c.name;
        // The written image is what it always was: nothing beyond the 22 bytes is mended.
        Bytes patched = c.image;
        const auto at = std::search(patched.begin(), patched.end(), routine.begin(), routine.end());
        // The test expects --divider 1/2 to write kReplacementInitial over the first signature.
        // Any checksum or CRC-16 it breaks is left as it is.
        std::copy(kReplacementInitial.begin(), kReplacementInitial.end(), at);
        EXPECT_EQ(test::read_file(out), patched) << c.name;
    }
}

// The routine inside a compressed module: --check says where and what
// --repack would write, a plain patch names the module and writes nothing,
// --repack patches it there and says what else changed.
TEST_F(Cli, TheRoutineInsideAModuleIsNamedAndPatchedThereOnRequest) {
    // The signature lies at unpacked offset 0x2000 of the lh5-packed "original.tmp" module, so it
    // is absent from the raw bytes and --check ends with status 1.
    const test::AwardImage award = test::award_image(concat({filler(0x2000, 2), test::signature(), filler(0x400, 5)}));
    test::write_file(in, award.bytes);
    const auto check = tool("--check " + shell_quoted(in));
    EXPECT_EQ(check.status, 1);
    // The text stops at "0x0-" because the module's end depends on its packed size.
    const std::string module = "\"original.tmp\" (0x0-";
    for (const std::string& line : std::vector<std::string>{
             ": cannot be patched: applying would fail; --repack patches the routine inside a module\n",
             ": LHA chain at 0x0: 3 modules (2 compressed), every header and CRC-16 good\n",
             ": image checksum at " + test::hex(award.checksum_at) + " (the 8-bit sum of every byte before it): " +
                 test::hex(award.bytes[award.checksum_at], 2) + ", holds\n",
             ": decompression page sum at " + test::hex(award.page_sum_at) + " (the 8-bit sum of " +
                 test::hex(award.page_sum_at - 0xFFF) + "-" + test::hex(award.page_sum_at - 1) +
                 ", checked by the boot block): " + test::hex(award.bytes[award.page_sum_at], 2) + ", holds\n",
             ": the search routine is inside compressed module " + module, ") at unpacked offset 0x2000\n",
             ": after --divider 2/5 --repack: repacked module \"original.tmp\" at 0x0: "}) {
        EXPECT_NE(check.out.find(line), std::string::npos) << line << "\n" << check.out;
    }

    // What --check says of each divider is what --repack with it writes.
    for (const char* divider : {"1/2", "2/5", "1/3"}) {
        const std::string said = std::string(": after --divider ") + divider + " --repack: ";
        const std::size_t at = check.out.find(said);
        ASSERT_NE(at, std::string::npos) << said << "\n" << check.out;
        const std::size_t from = at + said.size();
        const std::string predicted = check.out.substr(from, check.out.find('\n', from) - from);
        const auto run = tool(std::string("-d ") + divider + " --repack " + shell_quoted(in) + " " + shell_quoted(out));
        EXPECT_NE(run.out.find("\nChanged: " + predicted + "\n"), std::string::npos) << predicted << "\n" << run.out;
        // Each run then starts without the previous run's output file.
        std::filesystem::remove(out);
    }

    const auto plain = tool("-d 2/5 " + shell_quoted(in) + " " + shell_quoted(out));
    // Without --repack the tool refuses, and its second line names the module and the unpacked
    // offset.
    EXPECT_EQ(plain.status, 1);
    // rfind from position 0 that returns 0 means standard error begins with this text.
    EXPECT_EQ(plain.err.rfind("quendel-patch: Sorry, i don't know how to apply patch to this file\n"
                              "quendel-patch: the search routine is inside compressed module " +
                                  module,
                              0),
              0u)
        << plain.err;
    EXPECT_NE(plain.err.find(") at unpacked offset 0x2000; --repack patches it there\n"), std::string::npos);
    // Even though the tool knows where the routine is, the refused plain patch writes nothing.
    EXPECT_FALSE(std::filesystem::exists(out));

    const auto repack = tool("-d 2/5 --repack " + shell_quoted(in) + " " + shell_quoted(out));
    EXPECT_EQ(repack.status, 0) << repack.err;
    EXPECT_EQ(repack.out.rfind("Patch applied\nRoutine replaced at unpacked offset 0x2000 of module \"original.tmp\"\n"
                               "Changed: repacked module \"original.tmp\" at 0x0: ",
                               0),
              0u)
        << repack.out;
    // Repacking changes the first module's length, so the two modules after it move.
    EXPECT_NE(repack.out.find("; 2 later modules moved "), std::string::npos) << repack.out;
    // Each sum that changed, in the order mended: the module's, the image's, then the page's, which takes in the
    // image's.
    const std::size_t module_sum = repack.out.find("; sum byte of module \"original.tmp\" mended (");
    const std::size_t checksum = repack.out.find("; image checksum at " + test::hex(award.checksum_at) +
                                                 " (the 8-bit sum of every byte before it) mended (");
    const std::size_t page_sum = repack.out.find("; decompression page sum at " + test::hex(award.page_sum_at));
    EXPECT_NE(module_sum, std::string::npos) << repack.out;
    EXPECT_NE(checksum, std::string::npos) << repack.out;
    EXPECT_LT(module_sum, checksum) << repack.out;
    EXPECT_LT(checksum, page_sum) << repack.out;
    // The repacked image unpacks to the replacement routine at the same place inside
    // "original.tmp".
    const auto again = tool("--check " + shell_quoted(out));
    EXPECT_NE(again.out.find(": the replacement routine is inside compressed module " + module), std::string::npos)
        << again.out;
}

// With the image on standard output, the warnings go with the other lines to standard error.
TEST_F(Cli, WarningsFollowTheStatusLinesToStandardError) {
    Bytes zero = concat({filler(64), test::signature()});
    // A final byte that brings the sum to 0 makes the patch break that sum, so the run gives the
    // warning.
    zero.push_back(static_cast<std::uint8_t>(-test::byte_sum_of(zero)));
    test::write_file(in, zero);
    // With OUTPUT "-" the image goes to the redirected standard output, which is why standard
    // output must carry nothing else.
    const auto r = tool("-d 2/5 " + shell_quoted(in) + " - > " + shell_quoted(out));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "Patch applied\nRoutine replaced at offset 0x40\nWarning: the image sums to 0 modulo 256 and "
              "will not after the patch: if that is a checksum of its own, the patch breaks it\n");
}

// Past 32 MiB no image is a BIOS: it is patched as any other, and neither
// kept in memory nor read a second time to look at its checks.
TEST_F(Cli, ImagesLargerThanAnyBiosAreNotExamined) {
    // The routine sits right after kLargestCheckedImage zero bytes, so the offset reported equals
    // that size, 0x2000000.
    test::write_file(in, concat({Bytes(kLargestCheckedImage, 0), test::signature()}));
    const auto check = tool("--check " + shell_quoted(in));
    EXPECT_EQ(check.status, 0);
    // --check still finds the routine, but it reports that neither the image sum nor the LHA
    // modules were looked at.
    EXPECT_NE(check.out.find(in + ": image larger than 32 MiB, more than any BIOS: its sum and LHA modules were not "
                                  "examined\n"),
              std::string::npos)
        << check.out;
    const auto apply = tool("-d 1/3 " + shell_quoted(in) + " " + shell_quoted(out));
    EXPECT_EQ(apply.status, 0);
    // Applying gives a note instead of any warning, since no check was examined.
    EXPECT_EQ(apply.out,
              "Patch applied\nRoutine replaced at offset 0x2000000\nNote: the image is larger than any "
              "BIOS; its own checks were not examined\n");
}

// A failing run must leave an existing output file as it was and add no file to the folder. Each
// message ends with the system's reason in parentheses.
TEST_F(Cli, FailuresKeepAnEarlierOutputAndGiveTheSystemsReason) {
    const std::string plain = dir.file("plain.bin");
    test::write_file(plain, filler(3000));
    // An output of 77 bytes already present, which every failing case must leave untouched.
    test::write_file(out, filler(77));
    struct Case {
        std::string args, err;
        int status;
    };
    const Case cases[] = {
        {"-d 1/2 " + shell_quoted(plain) + " " + shell_quoted(out),
         "quendel-patch: Sorry, i don't know how to apply patch to this file\n"
         "quendel-patch: The routine is not in the raw bytes, and the image holds no LHA module to look into: its "
         "layout is not one Quendel knows\n",
         1},
        {"-d 1/2 " + shell_quoted(dir.file("none.bin")) + " " + shell_quoted(out),
         "quendel-patch: Can't open " + dir.file("none.bin") + "!!! (No such file or directory)\n", 2},
        {"-d 1/2 " + shell_quoted(in) + " " + shell_quoted(dir.file("no/out.bin")),
         "quendel-patch: Can't open " + dir.file("no/out.bin") + "!!! (No such file or directory)\n", 2},
        {"--check " + shell_quoted(dir.path().string()),
         "quendel-patch: Can't open " + dir.path().string() + "!!! (it is a folder)\n", 2},
    };
    // The folder is snapshotted after every file is written, so any change a failing run makes to
    // the folder shows up as a difference.
    const auto before = test::snapshot(dir.path().string());
    for (const Case& c : cases) {
        const auto r = tool(c.args);
        EXPECT_EQ(r.status, c.status) << c.args;
        EXPECT_EQ(r.err, c.err) << c.args;
        EXPECT_EQ(r.out, "") << c.args;
        EXPECT_EQ(test::snapshot(dir.path().string()), before) << c.args;
    }
}

// Each image the plain patch cannot patch, and why: the reason on the line
// after "Sorry", as --check would find it; nothing written.
TEST_F(Cli, AFailureSaysWhy) {
    // This Award-like image holds no signature in any of its three modules, which gives the
    // "nowhere" case.
    const test::AwardImage award = test::award_image(filler(0x2000, 2));
    // The header states CRC-16 0x1234, not the payload's CRC, so the module reads as damaged.
    const Bytes badly_stored = test::lha_module({1, "-lh0-", "awardext.rom", filler(200, 3), 0x1234, {}});
    // 64 bytes of 0xFF given as lh5-packed data that, as the expected reason shows, do not unpack.
    const Bytes unpackable = test::lha_module({1, "-lh5-", "original.tmp", Bytes(64, 0xFF), {}, {}});
    // Module ranges in messages end at the module's last byte, which is its size minus 1.
    const std::string stored_end = test::hex(badly_stored.size() - 1);
    struct Case {
        std::string name;
        Bytes image;
        std::string reason;
    };
    const Case cases[] = {
        {"empty", {}, "The file is empty"},
        {"cut", Bytes(award.bytes.begin(), award.bytes.begin() + 600),
         "The routine is not in the raw bytes, and the LHA layout is not recognised (the -lh5- header at 0x0 claims "
         "more bytes than the image has), so no module was looked into"},
        {"bad CRC-16", concat({badly_stored, filler(100)}),
         "The routine is not in the raw bytes, and module \"awardext.rom\" (0x0-" + stored_end + "): CRC-16 " +
             test::hex(test::crc16_of(filler(200, 3)), 4) + " where the header says 0x1234: the module is damaged"},
        {"does not unpack", concat({unpackable, filler(100)}),
         "The routine is not in the raw bytes, and module \"original.tmp\" (0x0-" + test::hex(unpackable.size() - 1) +
             "): its packed data does not unpack, so the routine may lie inside it"},
        {"no LHA modules", filler(3000),
         "The routine is not in the raw bytes, and the image holds no LHA module to look into: its layout is not one "
         "Quendel knows"},
        {"nowhere", award.bytes,
         "The routine is neither in the raw bytes nor in any of the 3 LHA modules, all unpacked with their CRC-16 "
         "right: this image does not hold it"},
    };
    for (const Case& c : cases) {
        test::write_file(in, c.image);
        // Each image fails the same way with and without --repack: status 1, the same reason,
        // nothing on standard output and no output file.
        for (const char* repack : {"", "--repack "}) {
            const auto r = tool("-d 1/2 " + std::string(repack) + shell_quoted(in) + " " + shell_quoted(out));
            EXPECT_EQ(r.status, 1) << c.name;
            EXPECT_EQ(r.err, "quendel-patch: Sorry, i don't know how to apply patch to this file\nquendel-patch: " +
                                 c.reason + "\n")
                << c.name << " " << repack;
            EXPECT_EQ(r.out, "") << c.name;
            EXPECT_FALSE(fs::exists(out)) << c.name;
        }
    }
}

TEST(CliInfo, HelpAndVersion) {
    auto r = tool("--version");
    EXPECT_EQ(r.status, 0);
    // QUENDEL_VERSION is a string literal joined at compile time to the expected line.
    EXPECT_EQ(r.out, "quendel-patch " QUENDEL_VERSION "\n");
    r = tool("--help");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("--divider"), std::string::npos);
    EXPECT_NE(r.out.find("Exit status"), std::string::npos);
}

// help2man makes the man page from --help: each usage form must be a line of
// its own, each option one line with its description, every line fit a terminal.
TEST(CliInfo, HelpReadsAsItsManPage) {
    const auto r = tool("--help");
    ASSERT_EQ(r.status, 0);
    std::vector<std::string> lines;
    std::istringstream text(r.out);
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    // Collects every line of the help that begins with `prefix`. The tests below use it to count
    // how often each form appears.
    const auto lines_starting = [&](const std::string& prefix) {
        std::vector<std::string> found;
        for (const std::string& line : lines) {
            if (line.compare(0, prefix.size(), prefix) == 0) found.push_back(line);
        }
        return found;
    };

    // help2man reads the "Usage:" line and each "  or:  " line as one usage form, so each form
    // must sit on one line.
    EXPECT_EQ(lines_starting("Usage: "),
              std::vector<std::string>{"Usage: quendel-patch --divider D [--repack] INPUT OUTPUT"});
    EXPECT_EQ(lines_starting("  or:  "),
              (std::vector<std::string>{"  or:  quendel-patch --check INPUT", "  or:  quendel-patch --cpu"}));

    // Two spaces after each option mean its description starts on the same line. Exactly one such
    // line is expected per option.
    const char* const options[] = {"  -d, --divider D  ", "  -c, --check  ", "      --cpu  ", "  -h, --help  ",
                                   "      --version  "};
    for (const char* option : options) EXPECT_EQ(lines_starting(option).size(), 1u) << option << "\n" << r.out;
    const std::vector<std::string> divider = lines_starting(options[0]);
    ASSERT_EQ(divider.size(), 1u);
    // The --divider line must name every divider the table allows.
    for (const DividerSetting& row : kDividerSettings) {
        EXPECT_NE(divider[0].find(row.label), std::string::npos) << row.label << " missing: " << divider[0];
    }

    // Each exit status, including 128+N for a signal, must have exactly one line in the status
    // list.
    const char* const statuses[] = {"  0  ", "  1  ", "  2  ", "  3  ", "  128+N  "};
    for (const char* status : statuses) EXPECT_EQ(lines_starting(status).size(), 1u) << status << "\n" << r.out;

    for (const char* absent : {"Excludes", "files", "TEXT"}) {
        EXPECT_EQ(r.out.find(absent), std::string::npos) << absent << "\n" << r.out;
    }
    // No line of the help may be wider than 80 columns.
    for (const std::string& line : lines) EXPECT_LE(line.size(), 80u) << line;
    // The lines are joined with spaces so that a sentence wrapped across lines is still found
    // whole.
    std::string joined;
    for (const std::string& line : lines) joined += line + ' ';
    EXPECT_NE(joined.find("INPUT may be - for standard input, OUTPUT - for standard output"), std::string::npos)
        << r.out;
}

TEST(CliCpu, PrintsThePanelOneValueALine) {
    const auto r = tool("--cpu");
    EXPECT_EQ(r.status, 0);
    // The panel depends on the host CPU. AMD vendors get measured values, matched by pattern, and
    // any other vendor gets the fixed text verbatim.
    const bool amd = test::system_cpu_info().vendor == "AuthenticAMD";
    const std::regex amd_panel(
        ".+\nSpeed : [0-9]+ Mhz\nL1 Inst Cache: [0-9]+ Kb\nL1 Data Cache: [0-9]+ Kb\nL2 Cache [0-9]+ Kb\n");
    const std::string other_panel =
        "Procesor not supported\nSpeed : unknow Mhz\nL1 Inst Cache: unknow KB\nL1 Data Cache: unknow KB\nL2 Cache "
        "unknow KB\n";
    if (amd) {
        EXPECT_TRUE(std::regex_match(r.out, amd_panel)) << r.out;
    } else {
        EXPECT_EQ(r.out, other_panel);
    }
}

}  // namespace
}  // namespace quendel
