// SPDX-License-Identifier: MIT
#include "patch/apply.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <thread>

#include "patch/file_system.h"
#include "patch/patch_data.h"
#include "tests/test_support.h"

namespace quendel {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::concat;
using test::filler;

struct Message {
    std::string text;
    MessageKind kind;
    bool operator==(const Message& other) const { return text == other.text && kind == other.kind; }
};

std::ostream& operator<<(std::ostream& out, const Message& m) {
    return out << '"' << m.text << "\" kind " << static_cast<int>(m.kind);
}

// Runs the command the way the dialog does, recording what it reports and
// which labels it asked for.
struct Recorder {
    std::vector<Message> messages;
    std::vector<int> labels_read;
    std::vector<std::string> list = {"1/2", "2/5", "1/3"};
    // These small images are copied beside the search as large ones are; the
    // command-line tests take the default, the copy after the search.
    ApplyOptions options = [] {
        ApplyOptions beside;
        beside.copy_beside_from = 0;
        return beside;
    }();

    ApplyResult run(const std::string& in, const std::string& out, int index) {
        return apply_patch(
            in, out, index,
            [this](int i) {
                labels_read.push_back(i);
                return list.at(static_cast<std::size_t>(i));
            },
            [this](const std::string& text, MessageKind kind) {
                messages.push_back({text, kind});
            },
            options);
    }
};

std::vector<Message> only(const std::string& text, MessageKind kind) {
    return {{text, kind}};
}

const Bytes kImage = concat({filler(4000, 5), test::signature(), filler(3000, 6)});

class ApplyFiles : public ::testing::Test {
protected:
    test::TempDir dir;
    std::string in = dir.file("in.bin");
    std::string out = dir.file("out.bin");
    Recorder recorder;
    void SetUp() override { test::write_file(in, kImage); }
    void expect_only(const Message& message) { EXPECT_EQ(recorder.messages, std::vector<Message>{message}); }
};

TEST(ApplyChecks, RunInOrderAndStopAtTheFirstFailure) {
    struct Case {
        std::string in, out;
        int index;
        Message expected;
    };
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
        Recorder recorder;
        recorder.run(c.in, c.out, c.index);
        EXPECT_EQ(recorder.messages, std::vector<Message>{c.expected}) << c.in << " / " << c.out;
        EXPECT_FALSE(fs::exists(c.out));
    }
}

TEST_F(ApplyFiles, LabelOutsideTheTableDoesNothingSilently) {
    recorder.list = {"1/2 ", "2/5", "1/3"};
    EXPECT_EQ(recorder.run(in, out, 0).status, ApplyStatus::UnknownLabel);
    EXPECT_TRUE(recorder.messages.empty());
    EXPECT_FALSE(fs::exists(out));
    EXPECT_EQ(recorder.labels_read, std::vector<int>{0});
}

TEST_F(ApplyFiles, MissingInputCreatesNoOutput) {
    recorder.run(dir.file("missing.bin"), out, 0);
    expect_only({"Can't open " + dir.file("missing.bin") + "!!!", MessageKind::Warning});
    EXPECT_FALSE(fs::exists(out));
}

TEST_F(ApplyFiles, PatchesOverAnExistingOutputAndDividersDifferAtTheIndexBytes) {
    test::write_file(out, filler(99999));
    const ApplyResult first = recorder.run(in, out, 1);
    EXPECT_EQ(first.status, ApplyStatus::Patched);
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
    EXPECT_EQ(differ, (std::vector<std::size_t>{4009, 4014}));
    EXPECT_EQ(recorder.messages, (std::vector<Message>(2, {"Patch applied", MessageKind::Information})));
    EXPECT_EQ(test::read_file(in), kImage);
}

TEST_F(ApplyFiles, NoSignatureMakesNoOutputAndKeepsAnExistingOne) {
    test::write_file(in, filler(5000));
    for (bool existed : {false, true}) {
        SCOPED_TRACE(existed);
        if (existed) test::write_file(out, kImage);
        const auto before = test::snapshot(dir.path().string());
        Recorder recorder;
        EXPECT_EQ(recorder.run(in, out, 0).status, ApplyStatus::SignatureNotFound);
        EXPECT_EQ(recorder.messages, only("Sorry, i don't know how to apply patch to this file", MessageKind::Error));
        EXPECT_EQ(test::snapshot(dir.path().string()), before);
    }
}

TEST_F(ApplyFiles, OtherNamesOfTheInputAreRefusedAndTheInputSurvives) {
    const std::string cwd = fs::current_path().string();
    fs::current_path(dir.path());
    for (const test::OtherName& other : test::other_names_of_input(dir)) {
        Recorder recorder;
        recorder.run(in, other.name, 0);
        EXPECT_EQ(recorder.messages,
                  only("Input BIOS name must be different than Output BIOS name", MessageKind::Warning))
            << other.what;
        recorder.run(other.name, in, 0);  // and the other way round
        EXPECT_EQ(recorder.messages.size(), 2u) << other.what;
        EXPECT_EQ(test::read_file(in), kImage) << other.what;
    }
    fs::current_path(cwd);
}

TEST_F(ApplyFiles, OutputThatCannotBeOpenedIsAWarningNamingIt) {
    for (const std::string& bad : {dir.file("no/such/folder/out.bin"), dir.path().string()}) {
        Recorder recorder;
        recorder.run(in, bad, 0);
        EXPECT_EQ(recorder.messages, only("Can't open " + bad + "!!!", MessageKind::Warning));
    }
    EXPECT_TRUE(fs::is_directory(dir.path()));
}

TEST_F(ApplyFiles, FolderAsInputIsAWarningAndTouchesNoOutput) {
    test::write_file(out, filler(10));
    recorder.run(dir.path().string(), out, 0);
    expect_only({"Can't open " + dir.path().string() + "!!!", MessageKind::Warning});
    EXPECT_EQ(test::read_file(out), filler(10));
}

TEST_F(ApplyFiles, WriteFailureIsAnErrorAndNeverPatchApplied) {
    // Anything else there would be overwritten, as a regular file by a test run as root.
    if (!fs::is_character_file("/dev/full")) GTEST_SKIP() << "/dev/full is not the full device here";
    // A small image fails only when the stream is flushed at close; a large one while copying.
    for (const Bytes& image : {kImage, concat({kImage, filler(1 << 20)})}) {
        test::write_file(in, image);
        Recorder recorder;
        EXPECT_EQ(recorder.run(in, "/dev/full", 0).status, ApplyStatus::WriteFailed);
        EXPECT_EQ(recorder.messages, only("Can't write /dev/full!!! Nothing was patched.", MessageKind::Error));
        EXPECT_TRUE(fs::is_character_file("/dev/full"));
    }
}

TEST_F(ApplyFiles, ReadFailureIsAnErrorAndKeepsAnExistingOutput) {
    // Reading this file at offset 0 fails with EIO after a successful open.
    const std::string unreadable = "/proc/self/mem";
    test::write_file(out, filler(10));
    const auto before = test::snapshot(dir.path().string());
    const ApplyResult result = recorder.run(unreadable, out, 0);
    EXPECT_EQ(result.status, ApplyStatus::ReadFailed);
    EXPECT_EQ(result.reason, std::strerror(EIO));
    expect_only({"Can't read /proc/self/mem!!! Nothing was patched.", MessageKind::Error});
    EXPECT_EQ(test::snapshot(dir.path().string()), before);
}

TEST_F(ApplyFiles, DeviceOutputIsNeverRemoved) {
    // A node of its own, so a mistake cannot take the machine's /dev/null with it.
    const std::string node = dir.file("null");
    if (::mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) GTEST_SKIP() << "mknod needs root";
    test::write_file(in, filler(3000));
    recorder.run(in, node, 0);
    expect_only({"Sorry, i don't know how to apply patch to this file", MessageKind::Error});
    EXPECT_TRUE(fs::is_character_file(node));
}

// The system's file operations with one of them made to fail, the way a full
// disk, a failing drive or another program would.
enum class Fault { CreateTemp, CopyRead, CopyWrite, ReadBack, WriteBack, Rename, InputChanged, InputShrunk, Cancel };

class FaultyFiles final : public FileSystem {
public:
    FaultyFiles(Fault fault, std::string input) : fault_(fault), input_(std::move(input)) {}
    volatile std::sig_atomic_t cancel = 0;

    FileStatus status(const std::string& name) override { return real_.status(name); }
    FileStatus status(std::FILE* file) override { return real_.status(file); }
    std::FILE* open_read(const std::string& name) override { return real_.open_read(name); }
    std::FILE* open_write(const std::string& name) override { return real_.open_write(name); }
    std::FILE* standard_input() override { return real_.standard_input(); }
    std::FILE* standard_output() override { return real_.standard_output(); }
    bool final_target(const std::string& name, std::string& target) override {
        return real_.final_target(name, target);
    }
    bool may_replace(const std::string& target) override { return real_.may_replace(target); }
    TempFile create_temp(const std::string& target) override {
        return fault_ == Fault::CreateTemp ? inject(TempFile{}, "No space left on device") : real_.create_temp(target);
    }
    bool replace(const std::string& temp, const std::string& target) override {
        return fault_ == Fault::Rename ? inject(false, "Permission denied") : real_.replace(temp, target);
    }
    void remove(const std::string& path) override { real_.remove(path); }
    CopyOutcome copy(std::FILE* from, std::FILE* to, std::uint64_t size, const std::atomic<bool>& stop) override {
        switch (fault_) {
            case Fault::InputShrunk:
                fs::resize_file(input_, 4100);
                break;
            case Fault::Cancel:
                cancel = SIGINT;
                break;
            default:
                break;
        }
        const CopyOutcome outcome = real_.copy(from, to, size, stop);
        if (fault_ == Fault::InputChanged) {
            // Another program rewrote the routine's bytes between the search and the copy.
            const Bytes other(22, 0);
            real_.write_at(to, 4000, other.data(), other.size());
        }
        if (fault_ == Fault::CopyRead) return inject(CopyOutcome::ReadFailed, "Input/output error");
        if (fault_ == Fault::CopyWrite) return inject(CopyOutcome::WriteFailed, "No space left on device");
        return outcome;
    }
    bool read_at(std::FILE* file, std::uint64_t offset, void* data, std::size_t size) override {
        return fault_ == Fault::ReadBack ? inject(false, "Input/output error")
                                         : real_.read_at(file, offset, data, size);
    }
    bool write_at(std::FILE* file, std::uint64_t offset, const void* data, std::size_t size) override {
        return fault_ == Fault::WriteBack ? inject(false, "No space left on device")
                                          : real_.write_at(file, offset, data, size);
    }
    std::string last_error() const override { return injected_.empty() ? real_.last_error() : injected_; }

private:
    template <typename T>
    T inject(T result, const char* error) {
        injected_ = error;
        return result;
    }

    FileSystem& real_ = system_file_system();
    Fault fault_;
    std::string input_;
    std::string injected_;
};

// What a new file gets: 0666 less the process's umask.
fs::perms new_file_perms() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return fs::perms(0666 & ~mask);
}

// What is at the output name before the run: each must be exactly as it was
// after any failure, and nothing may be left beside it.
enum class OutputKind { Missing, File, HardLinked, Symlinked, Dangling };

std::string prepare_output(const test::TempDir& dir, OutputKind kind) {
    const std::string out = dir.file("out/out.bin");
    fs::create_directory(dir.file("out"));
    switch (kind) {
        case OutputKind::Missing:
            break;
        case OutputKind::File:
            test::write_file(out, filler(100, 1));
            fs::permissions(out, fs::perms(0640));
            break;
        case OutputKind::HardLinked:
            test::write_file(out, filler(100, 2));
            fs::create_hard_link(out, dir.file("out/other-name.bin"));
            break;
        case OutputKind::Symlinked:
            test::write_file(dir.file("out/target.bin"), filler(100, 3));
            fs::create_symlink("target.bin", dir.file("out/middle.bin"));
            fs::create_symlink("middle.bin", out);
            break;
        case OutputKind::Dangling:
            fs::create_symlink("absent.bin", out);
            break;
    }
    return out;
}

TEST_F(ApplyFiles, EveryFailureLeavesTheOutputNameAsItWas) {
    struct Case {
        Fault fault;
        ApplyStatus status;
        std::vector<Message> messages;  // "OUT" stands for the output name
        std::string reason;
    };
    const std::string cant_read = "Can't read " + in + "!!! Nothing was patched.";
    const Case cases[] = {
        {Fault::CreateTemp,
         ApplyStatus::Refused,
         {{"Can't open OUT!!!", MessageKind::Warning}},
         "No space left on device"},
        {Fault::CopyRead, ApplyStatus::ReadFailed, {{cant_read, MessageKind::Error}}, "Input/output error"},
        {Fault::CopyWrite,
         ApplyStatus::WriteFailed,
         {{"Can't write OUT!!! Nothing was patched.", MessageKind::Error}},
         "No space left on device"},
        {Fault::ReadBack,
         ApplyStatus::WriteFailed,
         {{"Can't write OUT!!! Nothing was patched.", MessageKind::Error}},
         "Input/output error"},
        {Fault::WriteBack,
         ApplyStatus::WriteFailed,
         {{"Can't write OUT!!! Nothing was patched.", MessageKind::Error}},
         "No space left on device"},
        {Fault::Rename,
         ApplyStatus::WriteFailed,
         {{"Can't write OUT!!! Nothing was patched.", MessageKind::Error}},
         "Permission denied"},
        {Fault::InputChanged,
         ApplyStatus::ReadFailed,
         {{cant_read, MessageKind::Error}},
         "it changed while it was being copied"},
        {Fault::InputShrunk,
         ApplyStatus::ReadFailed,
         {{cant_read, MessageKind::Error}},
         "the file became shorter while it was copied"},
        {Fault::Cancel, ApplyStatus::Interrupted, {}, ""},
    };
    // Copied after the search, and on a thread of its own while the search runs.
    for (std::uint64_t copy_beside_from : {std::uint64_t{1} << 40, std::uint64_t{0}}) {
        for (OutputKind kind : {OutputKind::Missing, OutputKind::File, OutputKind::HardLinked, OutputKind::Symlinked,
                                OutputKind::Dangling}) {
            for (const Case& c : cases) {
                SCOPED_TRACE(testing::Message() << "copy beside from " << copy_beside_from << ", output kind "
                                                << static_cast<int>(kind) << ", fault " << static_cast<int>(c.fault));
                fs::remove_all(dir.file("out"));
                test::write_file(in, kImage);
                const std::string target = prepare_output(dir, kind);
                const auto before = test::snapshot(dir.file("out"));
                FaultyFiles files(c.fault, in);
                ApplyOptions options;
                options.files = &files;
                options.cancel = &files.cancel;
                options.copy_beside_from = copy_beside_from;
                Recorder recorder;
                const ApplyResult result = apply_patch(
                    in, target, 1, [](int) { return std::string("2/5"); },
                    [&](const std::string& text, MessageKind kind) {
                        recorder.messages.push_back({text, kind});
                    },
                    options);
                EXPECT_EQ(result.status, c.status);
                EXPECT_EQ(result.reason, c.reason);
                std::vector<Message> expected = c.messages;
                for (Message& m : expected) {
                    if (m.text.find("OUT") != std::string::npos) m.text.replace(m.text.find("OUT"), 3, target);
                }
                EXPECT_EQ(recorder.messages, expected);
                EXPECT_EQ(test::snapshot(dir.file("out")), before);
            }
        }
    }
}

TEST_F(ApplyFiles, ReplacesTheFinalTargetOfLinksAndKeepsItsPermissions) {
    const Bytes patched = concat({filler(4000, 5), test::replacement_with(7, 9), filler(3000, 6)});
    for (OutputKind kind :
         {OutputKind::Missing, OutputKind::File, OutputKind::HardLinked, OutputKind::Symlinked, OutputKind::Dangling}) {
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
        const std::string mode = expected.count(changed) != 0 ? expected[changed].substr(0, expected[changed].find(' '))
                                                              : std::to_string(static_cast<int>(new_file_perms()));
        expected[changed] = mode + " file " + test::digest(patched);
        EXPECT_EQ(test::snapshot(dir.file("out")), expected);
        EXPECT_EQ(test::read_file(in), kImage);
    }
}

TEST_F(ApplyFiles, TheLongestFileNameTakesAPatch) {
    const std::string longest = dir.file(std::string(255, 'n'));
    ASSERT_EQ(recorder.run(in, longest, 1).status, ApplyStatus::Patched);
    EXPECT_EQ(test::read_file(longest), concat({filler(4000, 5), test::replacement_with(7, 9), filler(3000, 6)}));
}

TEST_F(ApplyFiles, ReplacedFileKeepsItsOwnerWherePermitted) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
    test::write_file(out, filler(10));
    ASSERT_EQ(::chown(out.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(out.c_str(), 0604), 0);
    ASSERT_EQ(recorder.run(in, out, 0).status, ApplyStatus::Patched);
    struct stat st {};
    ASSERT_EQ(::stat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
}

TEST_F(ApplyFiles, AnEarlierPatchGetsTheNewDividerAndLaterRoutinesStayAsTheyAre) {
    const Bytes earlier = concat({filler(1000, 5), test::replacement_with(7, 9), filler(500, 6), test::signature()});
    test::write_file(in, earlier);
    const ApplyResult result = recorder.run(in, out, 2);
    EXPECT_EQ(result.status, ApplyStatus::Patched);
    EXPECT_TRUE(result.hit.repatch);
    EXPECT_EQ(result.hit.offset, 1000u);
    EXPECT_EQ(result.hit.first_index, 7);
    EXPECT_EQ(result.hit.second_index, 9);
    expect_only({"Patch applied", MessageKind::Information});
    EXPECT_EQ(test::read_file(out),
              concat({filler(1000, 5), test::replacement_with(4, 3), filler(500, 6), test::signature()}));
}

TEST_F(ApplyFiles, PipeInputIsStreamedIntoACompleteOutput) {
    const std::string fifo = dir.file("pipe.bin");
    for (const Bytes& image : {kImage, filler(300 * 1024)}) {
        fs::remove(fifo);
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        test::write_file(out, filler(10));
        std::thread writer([&] { test::write_file(fifo, image); });
        Recorder recorder;
        const ApplyResult result = recorder.run(fifo, out, 1);
        writer.join();
        if (image == kImage) {
            EXPECT_EQ(result.status, ApplyStatus::Patched);
            EXPECT_EQ(test::read_file(out), concat({filler(4000, 5), test::replacement_with(7, 9), filler(3000, 6)}));
        } else {
            EXPECT_EQ(result.status, ApplyStatus::SignatureNotFound);
            EXPECT_EQ(test::read_file(out), filler(10));
        }
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 3) << "a stray file";
    }
}

}  // namespace
}  // namespace quendel
