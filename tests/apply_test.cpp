// SPDX-License-Identifier: MIT
#include "patch/apply.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <ostream>
#include <tuple>

#include "files/file_system.h"
#include "files/output_plan.h"
#include "files/temp_name.h"
#include "patch/routines/routines.h"
#include "tests/apply_fixture.h"
#include "tests/test_support.h"

namespace quendel {
namespace {

namespace fs = std::filesystem;
using namespace test;

// A temporary name is cut to a length; a file system that stores Unicode
// (exFAT, NTFS) refuses a name that ends in half a character.
TEST(TempNames, CutNeverSplitsACharacter) {
    // These are two-, three- and four-byte UTF-8 sequences, so a cut can fall inside each of them.
    const std::string e = "\xc3\xa9", euro = "\xe2\x82\xac", smile = "\xf0\x9f\x98\x80";
    // The limit is in bytes; kept is the longest prefix that fits the limit and ends on a
    // character boundary.
    struct Case {
        std::string name;
        std::size_t limit;
        std::string kept;
    };
    // Take "a" followed by two two-byte characters, five bytes in all. Limit 4 keeps "a" and one
    // character (3 bytes), since the second would need bytes 4 and 5. For "ab" followed by the
    // four-byte sequence (6 bytes), limit 5 drops the whole sequence and leaves "ab".
    const Case cases[] = {
        {"abc", 5, "abc"},    {"a" + e + e, 5, "a" + e + e}, {"a" + e + e, 4, "a" + e},       {"a" + e + e, 3, "a" + e},
        {"a" + euro, 3, "a"}, {"ab" + smile, 5, "ab"},       {"ab" + smile, 6, "ab" + smile},
    };
    for (const Case& c : cases) {
        // The limit is streamed on failure so the failing case can be told apart.
        EXPECT_EQ(utf8_prefix(c.name, c.limit), c.kept) << c.limit;
    }
    // UTF-16, as Windows names are: a surrogate pair stays whole or goes.
    const std::wstring pair = {0xD83D, 0xDE00};
    // "ab" plus the pair is four units; a limit of 3 would keep only the high surrogate, so the
    // whole pair goes and "ab" remains.
    EXPECT_EQ(utf16_prefix(L"ab" + pair, 3), L"ab");
    EXPECT_EQ(utf16_prefix(L"ab" + pair, 4), L"ab" + pair);
    // The pair sits in the middle here: a limit of 3 keeps it whole and drops only the trailing
    // "c".
    EXPECT_EQ(utf16_prefix(L"a" + pair + L"c", 3), L"a" + pair);
    // ".NAME.XXXXXXXXXXXX", NAME cut: a 255-byte name gives a 214-byte temporary one.
    const std::string longest = "a" + std::string(127, 'x') + std::string(127, 'y');
    const std::string hidden = temp_name(longest);
    // The 255-byte name is cut to its first 200 bytes, so the dot, name, dot and 12-character
    // suffix add up to 1 + 200 + 1 + 12.
    EXPECT_EQ(hidden.size(), 1 + 200 + 1 + 12u);
    // Only the shape of the prefix is checked: a leading dot, the cut name, then a separating dot.
    // The 12 suffix characters may be anything.
    EXPECT_EQ(hidden.substr(0, 202), "." + longest.substr(0, 200) + ".");
    // A short wide name is not cut: ".out.bin." is 9 units, and the suffix adds the same 12.
    EXPECT_EQ(temp_name(L"out.bin").size(), std::wstring(L".out.bin.").size() + 12);
}

TEST(ApplyChecks, RunInOrderAndStopAtTheFirstFailure) {
    struct Case {
        std::string in, out;
        int index;
        Message expected;
    };
    // Each case passes every check before its own, which shows the order. The third case has equal
    // names yet gets the divider warning, so the divider check runs before the sameness check. The
    // fourth case, with a divider chosen, then fails on sameness.
    const Case cases[] = {
        {"", "", -1, {"Please, provide a input BIOS name", MessageKind::Warning}},
        {"a", "", -1, {"Please, provide a output BIOS name", MessageKind::Warning}},
        {"same", "same", -1, {"Please, select a divider", MessageKind::Warning}},
        {"same", "same", 0, {"Input BIOS name must be different than Output BIOS name", MessageKind::Warning}},
        // Blank names are names; case differs, so they pass the text check.
        {"  ", "   ", 1, {"Can't open   !!!", MessageKind::Warning}},
        {"/no/such/IN.bin", "/no/such/in.bin", 2, {"Can't open /no/such/IN.bin!!!", MessageKind::Warning}},
    };
    for (const Case& c : cases) {
        // A fresh recorder per case, so each case's messages are compared alone.
        Recorder recorder;
        recorder.run(c.in, c.out, c.index);
        EXPECT_EQ(recorder.messages, std::vector<Message>{c.expected}) << c.in << " / " << c.out;
        // No early check may create the output name.
        EXPECT_FALSE(fs::exists(c.out));
    }
}

// A caller on another thread sees how far the copy got: all of the image
// once it is patched, whichever way it was copied.
TEST_F(ApplyFiles, ProgressReachesTheImagesSizeOnEveryPath) {
    // The image holds 300 KiB of filler before the signature, large enough for progress to be
    // reported over more than a trivial copy.
    const Bytes image = concat({filler(300 * 1024), signature(), filler(5000)});
    write_file(in, image);
    struct Case {
        const char* what;
        std::uint64_t copy_beside_min_size;
        bool repack;
    };
    // A threshold of 0 puts every image in the beside path. 1 << 30 is far above this image's
    // size, so it is copied after the search. repack builds the output in memory instead.
    const Case cases[] = {
        {"copied beside the search", 0, false},
        {"copied after the search", 1u << 30, false},
        {"made in memory", 1u << 30, true},
    };
    for (const Case& c : cases) {
        // A new progress object per case, so totals from one path cannot carry into the next.
        ApplyProgress progress;
        ApplyOptions options;
        options.progress = &progress;
        options.copy_beside_min_size = c.copy_beside_min_size;
        options.repack = c.repack;
        // apply_divider is called directly with a setting from the table and a sink that drops
        // every message.
        const ApplyResult result = apply_divider(
            in, out, kDividerSettings[0], [](const std::string&, MessageKind) {}, options);
        EXPECT_EQ(result.status, ApplyStatus::Patched) << c.what;
        EXPECT_EQ(progress.total, image.size()) << c.what;
        EXPECT_EQ(progress.done, image.size()) << c.what;
    }
}

// The input became shorter after its size was taken: the copy fails at its
// new end, and what it had written is gone at once.
TEST_F(ApplyFiles, CopyThatFailsLeavesItsOutputEmpty) {
    FileSystem& files = system_file_system();
    std::FILE* from = files.open_read(in, true).file;
    ASSERT_NE(from, nullptr);
    const File to = temporary_stream();
    const std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> copied{0};
    // The size passed is one byte larger than the file, so the copy runs out of input before the
    // count is reached.
    const CopyResult result = files.copy(in, from, to.get(), fs::file_size(in) + 1, stop, copied);
    EXPECT_EQ(result.outcome, CopyOutcome::ReadFailed);
    EXPECT_EQ(result.reason, "the file became shorter while it was copied");
    // The bytes already copied are not kept: the temporary stream must be empty after the failure.
    EXPECT_EQ(contents(to.get()), Bytes{});
    std::fclose(from);
}

// Each failing call says why: a missing file in the system's words, reading
// back past a file's end in words of its own.
TEST_F(ApplyFiles, EachFailureComesWithItsOwnReason) {
    FileSystem& files = system_file_system();
    // The missing file's reason is the system's error text.
    const Opened missing = files.open_read(dir.file("missing.bin"), true);
    EXPECT_EQ(missing.file, nullptr);
    EXPECT_EQ(missing.reason, "No such file or directory");
    std::FILE* file = files.open_read(in, true).file;
    ASSERT_NE(file, nullptr);
    const std::uint64_t size = fs::file_size(in);
    Bytes bytes(16);
    // The last 16 bytes end exactly at the file's end, so this read succeeds.
    EXPECT_TRUE(files.read_at(file, size - 16, bytes.data(), bytes.size()));
    // Starting 8 bytes before the end, 16 bytes would run 8 past it; this is reported in the
    // library's own words.
    const Done past_end = files.read_at(file, size - 8, bytes.data(), bytes.size());
    EXPECT_FALSE(past_end);
    EXPECT_EQ(past_end.reason, "the file ended early");
    std::fclose(file);
}

TEST_F(ApplyFiles, LabelOutsideTheTableDoesNothingSilently) {
    // The first label has a trailing space, so it matches no table row even though it looks like
    // one.
    recorder.list = {"1/2 ", "2/5", "1/3"};
    EXPECT_EQ(recorder.run(in, out, 0).status, ApplyStatus::UnknownLabel);
    EXPECT_TRUE(recorder.messages.empty());
    EXPECT_FALSE(fs::exists(out));
    // Only index 0 was read, once: the command stops as soon as the label is not found.
    EXPECT_EQ(recorder.labels_read, std::vector<int>{0});
}

TEST_F(ApplyFiles, MissingInputCreatesNoOutput) {
    recorder.run(dir.file("missing.bin"), out, 0);
    expect_only({"Can't open " + dir.file("missing.bin") + "!!!", MessageKind::Warning});
    EXPECT_FALSE(fs::exists(out));
}

TEST_F(ApplyFiles, PatchesOverAnExistingOutputAndDividersDifferAtTheIndexBytes) {
    // The old output is 99999 bytes, longer than the image. The exact comparison below proves the
    // output is replaced, not overwritten in place with its old tail kept.
    test::write_file(out, filler(99999));
    const ApplyResult first = recorder.run(in, out, 1);
    EXPECT_EQ(first.status, ApplyStatus::Patched);
    // The signature starts right after the 4000 filler bytes of kImage.
    EXPECT_EQ(first.hit.offset, 4000u);
    EXPECT_FALSE(first.hit.repatch);
    const Bytes two_fifths = test::read_file(out);
    EXPECT_EQ(two_fifths, concat({filler(4000, 5), test::replacement_with(7, 9), filler(3000, 6)}));

    recorder.run(in, out, 2);
    const Bytes one_third = test::read_file(out);
    ASSERT_EQ(one_third.size(), two_fifths.size());
    std::vector<std::size_t> differ;
    for (std::size_t i = 0; i < one_third.size(); ++i) {
        if (one_third[i] != two_fifths[i]) differ.push_back(i);
    }
    // Routine offsets 9 and 14 are the only bytes that differ between the two dividers; the rest
    // of the replacement is the same for both.
    EXPECT_EQ(differ, (std::vector<std::size_t>{4009, 4014}));
    EXPECT_EQ(recorder.messages, (std::vector<Message>(2, {"Patch applied", MessageKind::Information})));
    // Two runs have been made, and the input is still byte for byte as written.
    EXPECT_EQ(test::read_file(in), kImage);
}

TEST_F(ApplyFiles, NoSignatureMakesNoOutputAndKeepsAnExistingOne) {
    // This input has only filler and no signature.
    test::write_file(in, filler(5000));
    for (bool existed : {false, true}) {
        SCOPED_TRACE(existed);
        if (existed) test::write_file(out, kImage);
        // The snapshot covers the whole folder, so a temporary file left beside the output would
        // also show as a difference.
        const auto before = test::snapshot(dir.path().string());
        // This recorder shadows the fixture's, so each pass starts with no messages.
        Recorder recorder;
        EXPECT_EQ(recorder.run(in, out, 0).status, ApplyStatus::SignatureNotFound);
        EXPECT_EQ(recorder.messages, only("Sorry, i don't know how to apply patch to this file", MessageKind::Error));
        EXPECT_EQ(test::snapshot(dir.path().string()), before);
    }
}

TEST_F(ApplyFiles, OtherNamesOfTheInputAreRefusedAndTheInputSurvives) {
    const std::string cwd = fs::current_path().string();
    // The test moves into the folder so that other_names_of_input can give names relative to it;
    // the old folder is restored at the end.
    fs::current_path(dir.path());
    for (const test::OtherName& other : test::other_names_of_input(dir)) {
        Recorder recorder;
        recorder.run(in, other.name, 0);
        EXPECT_EQ(recorder.messages,
                  only("Input BIOS name must be different than Output BIOS name", MessageKind::Warning))
            << other.what;
        // The second run must be refused as well, adding a second message whose text is not
        // checked here.
        recorder.run(other.name, in, 0);  // and the other way round
        EXPECT_EQ(recorder.messages.size(), 2u) << other.what;
        EXPECT_EQ(test::read_file(in), kImage) << other.what;
    }
    fs::current_path(cwd);
}

TEST_F(ApplyFiles, OutputThatCannotBeOpenedIsAWarningNamingIt) {
    // The two bad outputs are a path through folders that do not exist and the folder itself.
    for (const std::string& bad : {dir.file("no/such/folder/out.bin"), dir.path().string()}) {
        Recorder recorder;
        recorder.run(in, bad, 0);
        EXPECT_EQ(recorder.messages, only("Can't open " + bad + "!!!", MessageKind::Warning));
    }
    // The folder given as output is still a folder, not replaced by a file.
    EXPECT_TRUE(fs::is_directory(dir.path()));
}

TEST(OutputPlan, FollowsWhatTheInputAndOutputAre) {
    struct Case {
        FileKind input;
        std::uint64_t size;
        bool stdin_input, direct_output;
        OutputPlan plan;
    };
    // Only a regular, sized, non-stdin input is opened by name and patched in place: as a copy, or
    // located first and then streamed when the output is direct. Every other input is read once as
    // a stream, into a temporary or straight to the output.
    const Case cases[] = {
        {FileKind::Regular, 8000, false, false, OutputPlan::CopyAndPatch},
        {FileKind::Regular, 8000, false, true, OutputPlan::LocateThenStream},
        // Standard input redirected from a file is still read once, as a stream.
        {FileKind::Regular, 8000, true, false, OutputPlan::StreamToTemporary},
        {FileKind::Regular, 8000, true, true, OutputPlan::StreamDirectly},
        // No size, yet content (/proc/self/environ): streamed.
        {FileKind::Regular, 0, false, false, OutputPlan::StreamToTemporary},
        {FileKind::Regular, 0, false, true, OutputPlan::StreamDirectly},
        {FileKind::Other, 8000, false, false, OutputPlan::StreamToTemporary},
        {FileKind::Other, 0, false, true, OutputPlan::StreamDirectly},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(choose_output_plan({c.input, c.size, c.stdin_input, c.direct_output}), c.plan)
            << "kind " << static_cast<int>(c.input) << ", size " << c.size << ", stdin " << c.stdin_input << ", direct "
            << c.direct_output;
    }
}

TEST_F(ApplyFiles, FolderAsInputIsAWarningAndTouchesNoOutput) {
    test::write_file(out, filler(10));
    // The folder passed as input must be refused before the existing output is touched.
    recorder.run(dir.path().string(), out, 0);
    expect_only({"Can't open " + dir.path().string() + "!!!", MessageKind::Warning});
    // The existing 10-byte output is left as it was.
    EXPECT_EQ(test::read_file(out), filler(10));
}

// One failure injected into one step, for every kind of output and both
// ways of copying: the output name is exactly as it was, nothing is beside it.
struct FailureCase {
    const char* name;
    Fault fault;
    ApplyStatus status;
    std::vector<Message> messages;  // "OUT" stands for the output name, "IN" for the input's
    // This is the expected result.reason. OutOfMemory expects the ENOMEM text although the fault
    // throws std::bad_alloc, so the command turns that exception into this reason. Cancel expects
    // no message and an empty reason.
    std::string reason;
};

// gtest prints the case by its name in test output instead of dumping its bytes.
void PrintTo(const FailureCase& c, std::ostream* out) {
    *out << c.name;
}

// Failures up to and including the copy's read side, and changes to the input, are ReadFailed.
// Failures on the output side after the temporary exists are WriteFailed. Failing to create the
// temporary is Refused, with a warning rather than an error.
const FailureCase kFailures[] = {
    {"CreateTemp",
     Fault::CreateTemp,
     ApplyStatus::Refused,
     {{"Can't open OUT!!!", MessageKind::Warning}},
     "No space left on device"},
    {"CopyRead",
     Fault::CopyRead,
     ApplyStatus::ReadFailed,
     {{"Can't read IN!!! Nothing was patched.", MessageKind::Error}},
     "Input/output error"},
    {"CopyWrite",
     Fault::CopyWrite,
     ApplyStatus::WriteFailed,
     {{"Can't write OUT!!! Nothing was patched.", MessageKind::Error}},
     "No space left on device"},
    {"OutOfMemory",
     Fault::OutOfMemory,
     ApplyStatus::WriteFailed,
     {{"Can't write OUT!!! Nothing was patched.", MessageKind::Error}},
     std::strerror(ENOMEM)},
    {"ReadBack",
     Fault::ReadBack,
     ApplyStatus::WriteFailed,
     {{"Can't write OUT!!! Nothing was patched.", MessageKind::Error}},
     "Input/output error"},
    {"WriteBack",
     Fault::WriteBack,
     ApplyStatus::WriteFailed,
     {{"Can't write OUT!!! Nothing was patched.", MessageKind::Error}},
     "No space left on device"},
    {"NameTemp",
     Fault::NameTemp,
     ApplyStatus::WriteFailed,
     {{"Can't write OUT!!! Nothing was patched.", MessageKind::Error}},
     "Too many links"},
    {"Rename",
     Fault::Rename,
     ApplyStatus::WriteFailed,
     {{"Can't write OUT!!! Nothing was patched.", MessageKind::Error}},
     "Permission denied"},
    {"InputChanged",
     Fault::InputChanged,
     ApplyStatus::ReadFailed,
     {{"Can't read IN!!! Nothing was patched.", MessageKind::Error}},
     "the routine's 22 bytes in the copy are not those the search found"},
    {"InputShrunk",
     Fault::InputShrunk,
     ApplyStatus::ReadFailed,
     {{"Can't read IN!!! Nothing was patched.", MessageKind::Error}},
     "the file became shorter while it was copied"},
    {"InputWritten",
     Fault::InputWritten,
     ApplyStatus::ReadFailed,
     {{"Can't read IN!!! Nothing was patched.", MessageKind::Error}},
     "it changed while it was being read"},
    {"Cancel", Fault::Cancel, ApplyStatus::Interrupted, {}, ""},
};

// Copied after the search, or on a thread of its own while the search runs.
class EveryFailure : public ApplyFiles,
                     public ::testing::WithParamInterface<std::tuple<bool, OutputKind, FailureCase>> {};

TEST_P(EveryFailure, LeavesTheOutputNameAsItWas) {
    const auto& [beside, kind, c] = GetParam();
    // The out folder is cleared first, so prepare_output's create_directory starts from nothing.
    fs::remove_all(dir.file("out"));
    const std::string target = prepare_output(dir, kind);
    const auto before = test::snapshot(dir.file("out"));
    // The input's name is given so the faults that shrink or rewrite it can reach the file during
    // the copy.
    FaultyFiles files(c.fault, in);
    ApplyOptions options;
    options.files = &files;
    // For Fault::Cancel the copy sets this counter to SIGINT, which the command must treat as an
    // interruption.
    options.cancel = &files.cancel;
    // A threshold of 0 sends every image to the beside copy; 1 << 40 is far above kImage's size,
    // so the copy runs after the search.
    options.copy_beside_min_size = beside ? 0 : std::uint64_t{1} << 40;
    Recorder recorder;
    const ApplyResult result = apply_divider(
        in, target, *find_divider_setting("2/5"),
        [&](const std::string& text, MessageKind kind) {
            recorder.messages.push_back({text, kind});
        },
        options);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.reason, c.reason);
    std::vector<Message> expected = c.messages;
    // Only the first occurrence of each placeholder is replaced.
    for (Message& m : expected) {
        if (m.text.find("OUT") != std::string::npos) m.text.replace(m.text.find("OUT"), 3, target);
        // Only the two letters are replaced, keeping the "!": "Can't read IN!!! ..." becomes
        // "Can't read <input>!!! ...".
        if (m.text.find("IN!") != std::string::npos) m.text.replace(m.text.find("IN!"), 2, in);
    }
    EXPECT_EQ(recorder.messages, expected);
    // The snapshot matches only if every name in the out folder keeps its kind and contents and no
    // temporary file was left there.
    EXPECT_EQ(test::snapshot(dir.file("out")), before);
}

// The combination covers both copy paths, every output kind this system has, and every fault in
// kFailures.
INSTANTIATE_TEST_SUITE_P(Faults, EveryFailure,
                         ::testing::Combine(::testing::Bool(), ::testing::ValuesIn(output_kinds()),
                                            ::testing::ValuesIn(kFailures)),
                         [](const ::testing::TestParamInfo<EveryFailure::ParamType>& info) {
                             // The test name joins the path, the kind and the fault, for example
                             // "BesideSymlinkedRename", using only the letters gtest accepts in
                             // names.
                             return std::string(std::get<0>(info.param) ? "Beside" : "After") +
                                    kind_name(std::get<1>(info.param)) + std::get<2>(info.param).name;
                         });

TEST_F(ApplyFiles, ReplacesTheFinalTargetOfLinksAndKeepsItsPermissions) {
    // Index 1 writes divider indices 7 and 9 into the routine found at offset 4000.
    const Bytes patched = concat({filler(4000, 5), test::replacement_with(7, 9), filler(3000, 6)});
    for (OutputKind kind : output_kinds()) {
        SCOPED_TRACE(static_cast<int>(kind));
        fs::remove_all(dir.file("out"));
        const std::string name = prepare_output(dir, kind);
        auto expected = test::snapshot(dir.file("out"));
        Recorder recorder;
        ASSERT_EQ(recorder.run(in, name, 1).status, ApplyStatus::Patched);
        EXPECT_EQ(recorder.messages, only("Patch applied", MessageKind::Information));
        // Only the final file changes: links stay links, another hard link keeps the old image.
        const std::map<OutputKind, std::string> final_file = {{OutputKind::Missing, "out.bin"},
                                                              {OutputKind::File, "out.bin"},
                                                              {OutputKind::HardLinked, "out.bin"},
                                                              {OutputKind::Symlinked, "target.bin"},
                                                              {OutputKind::Dangling, "absent.bin"}};
        const std::string changed = final_file.at(kind);
        // An existing final file keeps the mode text before the first space of its snapshot entry;
        // the File case, set to 0640 beforehand, must still show 0640. A new file gets the
        // system's default permissions.
        const std::string mode = expected.count(changed) != 0 ? expected[changed].substr(0, expected[changed].find(' '))
                                                              : std::to_string(static_cast<int>(new_file_perms()));
        // Snapshot entries read "mode kind digest", so only the changed file's entry is rewritten
        // here.
        expected[changed] = mode + " file " + test::digest(patched);
        EXPECT_EQ(test::snapshot(dir.file("out")), expected);
        EXPECT_EQ(test::read_file(in), kImage);
    }
}

TEST_F(ApplyFiles, TheLongestFileNameTakesAPatch) {
    // The output's name is 255 bytes long, so its temporary name must be the cut form that
    // TempNames checks.
    const std::string longest = dir.file(std::string(255, 'n'));
    ASSERT_EQ(recorder.run(in, longest, 1).status, ApplyStatus::Patched);
    EXPECT_EQ(test::read_file(longest), concat({filler(4000, 5), test::replacement_with(7, 9), filler(3000, 6)}));
}

TEST_F(ApplyFiles, AnEarlierPatchGetsTheNewDividerAndLaterRoutinesStayAsTheyAre) {
    // The input already has a routine patched with 7 and 9 at offset 1000, and an unpatched
    // routine after it.
    const Bytes earlier = concat({filler(1000, 5), test::replacement_with(7, 9), filler(500, 6), test::signature()});
    test::write_file(in, earlier);
    const ApplyResult result = recorder.run(in, out, 2);
    EXPECT_EQ(result.status, ApplyStatus::Patched);
    // The first hit is the earlier patch: it is found as a repatch and its old indices are
    // reported.
    EXPECT_TRUE(result.hit.repatch);
    EXPECT_EQ(result.hit.offset, 1000u);
    EXPECT_EQ(result.hit.first_index, 7);
    EXPECT_EQ(result.hit.second_index, 9);
    expect_only({"Patch applied", MessageKind::Information});
    // The old 7 and 9 become 4 and 3, and the later unpatched routine is left as it was.
    EXPECT_EQ(test::read_file(out),
              concat({filler(1000, 5), test::replacement_with(4, 3), filler(500, 6), test::signature()}));
}

}  // namespace
}  // namespace quendel
