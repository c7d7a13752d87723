// SPDX-License-Identifier: MIT
// quendel-patch as a child process, where a fault needs the real system: a full
// file system, failing system calls, signals, valgrind. Each case checks the
// exit status, the message, that the input is intact, and what is left at the
// output name.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>

#include "tests/exfat_volume.h"
#include "tests/test_support.h"

namespace quendel {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::shell_quoted;

const std::string kTool = QUENDEL_PATCH_PATH;

bool have(const std::string& command) {
    return test::run_command("command -v " + command).status == 0;
}

class Faults : public ::testing::Test {
protected:
    test::TempDir dir;
    std::string in = dir.file("in.bin");
    // Larger than one block, with the routine past the first block.
    Bytes image = test::concat({test::filler(600 * 1024), test::signature(), test::filler(500 * 1024, 7)});

    void SetUp() override { test::write_file(in, image); }

    std::string patch(const std::string& input, const std::string& output, const std::string& tool = kTool) const {
        return shell_quoted(tool) + " --divider 1/2 " + shell_quoted(input) + " " + shell_quoted(output);
    }

    void expect_input_intact() { EXPECT_EQ(test::read_file(in), image) << "the input changed"; }
};

TEST_F(Faults, DiskFullMidCopyIsAWriteErrorAndKeepsTheEarlierOutput) {
    // A 256 KiB file system in a mount namespace of the child's own, already holding an output.
    const std::string mnt = dir.file("small");
    fs::create_directory(mnt);
    if (test::run_command("unshare -m true").status != 0) GTEST_SKIP() << "unshare -m is not permitted here";
    const std::string earlier = dir.file("earlier.bin");
    test::write_file(earlier, test::filler(4096, 9));
    const std::string out = mnt + "/out.bin";
    const auto r = test::run_command(
        "unshare -m sh -c " + shell_quoted("mount -t tmpfs -o size=256k tmpfs " + shell_quoted(mnt) +
                                           " || exit 99; cp " + shell_quoted(earlier) + " " + shell_quoted(out) + "; " +
                                           patch(in, out) + "; s=$?; ls -A " + shell_quoted(mnt) + "; cmp " +
                                           shell_quoted(earlier) + " " + shell_quoted(out) + " && echo kept; exit $s"));
    if (r.status == 99) GTEST_SKIP() << "cannot mount a tmpfs here";
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_EQ(r.err, "quendel-patch: Can't write " + out + "!!! Nothing was patched. (No space left on device)\n");
    EXPECT_EQ(r.out, "out.bin\nkept\n") << "the earlier output changed, or something was left beside it";
    expect_input_intact();
}

TEST_F(Faults, FailingSystemCallsNeverLeaveAHalfImage) {
    if (!have("strace")) GTEST_SKIP() << "strace is not installed";
    if (test::run_command("strace -o /dev/null true").status != 0) GTEST_SKIP() << "ptrace is not permitted here";
    const std::string out = dir.file("out.bin");
    const Bytes earlier = test::filler(100, 4);
    const Bytes patched =
        test::concat({test::filler(600 * 1024), test::replacement_with(6, 5), test::filler(500 * 1024, 7)});
    struct Case {
        std::string what, inject;
        int status;
        std::string err;  // empty: patched
    };
    const std::string cant_write = "quendel-patch: Can't write " + out + "!!! Nothing was patched. (";
    const Case cases[] = {
        {"read error after the first block", "-P " + shell_quoted(in) + " -e inject=read:error=EIO:when=2+", 3,
         "quendel-patch: Can't read " + in + "!!! Nothing was patched. (Input/output error)\n"},
        // The kernel cannot copy between these files: read and write take over.
        {"no copy across file systems", "-e inject=copy_file_range:error=EXDEV", 0, ""},
        {"no copy_file_range at all", "-e inject=copy_file_range:error=ENOSYS", 0, ""},
        {"kernel copy ends early", "-e inject=copy_file_range:retval=0", 0, ""},
        {"disk full in the kernel copy", "-e inject=copy_file_range:error=ENOSPC", 3,
         cant_write + "No space left on device)\n"},
        {"routine cannot be written", "-e inject=pwrite64:error=EIO", 3, cant_write + "Input/output error)\n"},
        {"rename refused", "-e inject=rename,renameat,renameat2:error=EACCES", 3, cant_write + "Permission denied)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::write_file(out, earlier);
        const auto before = test::snapshot(dir.path().string());
        // LeakSanitizer cannot run under ptrace; the sanitized build checks leaks elsewhere.
        const auto r =
            test::run_command("ASAN_OPTIONS=detect_leaks=0 strace -f -o /dev/null " + c.inject + " " + patch(in, out));
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.err.empty()) {
            EXPECT_EQ(test::read_file(out), patched);
            EXPECT_EQ(r.out, "Patch applied\nRoutine replaced at offset 0x96000\n");
        } else {
            EXPECT_EQ(r.err, c.err);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(test::snapshot(dir.path().string()), before);
        }
        expect_input_intact();
    }
}

TEST_F(Faults, BadNamesAreRefusedAndTouchNothing) {
    fs::create_directory(dir.file("folder"));
    const std::string same = "Input BIOS name must be different than Output BIOS name";
    struct Case {
        std::string name, input, output;
        std::string message;
    };
    std::vector<Case> cases = {
        {"input is a folder", dir.file("folder"), dir.file("out.bin"),
         "Can't open " + dir.file("folder") + "!!! (it is a folder)"},
        {"output folder missing", in, dir.file("none/out.bin"),
         "Can't open " + dir.file("none/out.bin") + "!!! (No such file or directory)"},
        {"output is a folder", in, dir.file("folder"), "Can't open " + dir.file("folder") + "!!! (it is a folder)"},
    };
    for (const test::OtherName& other : test::other_names_of_input(dir))
        cases.push_back({other.what, in, other.name, same});
    const auto before = test::snapshot(dir.path().string());
    for (const Case& c : cases) {
        const auto r = test::run_command("cd " + shell_quoted(dir.path().string()) + " && " + patch(c.input, c.output));
        EXPECT_EQ(r.status, 2) << c.name << "\n" << r.err;
        EXPECT_EQ(r.err, "quendel-patch: " + c.message + "\n") << c.name;
        EXPECT_EQ(test::snapshot(dir.path().string()), before) << c.name;
    }
}

TEST_F(Faults, DeviceOutputsSurvive) {
    const std::string node = dir.file("null");
    const bool have_node = ::mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    struct Case {
        std::string output;
        Bytes input;
        int status;
        std::string message;
    };
    std::vector<Case> cases;
    // Anything else there would be overwritten, as a regular file by a test run as root.
    if (fs::is_character_file("/dev/full")) {
        cases.push_back(
            {"/dev/full", image, 3, "Can't write /dev/full!!! Nothing was patched. (No space left on device)"});
    }
    if (have_node) {
        // No routine in the image: nothing is written to the device, and it stays.
        cases.push_back({node, test::filler(300 * 1024), 1,
                         "Sorry, i don't know how to apply patch to this file\nquendel-patch: The routine is not in "
                         "the raw bytes, and the image holds no LHA module to look into: its layout is not one "
                         "Quendel knows"});
    }
    if (cases.empty()) GTEST_SKIP() << "no /dev/full, and mknod needs root";
    for (const Case& c : cases) {
        image = c.input;
        test::write_file(in, image);
        const auto r = test::run_command(patch(in, c.output));
        EXPECT_EQ(r.status, c.status) << c.output << "\n" << r.err;
        EXPECT_EQ(r.err, "quendel-patch: " + c.message + "\n");
        EXPECT_TRUE(fs::is_character_file(c.output)) << c.output;
        expect_input_intact();
    }
}

// From 16 MiB on the copy starts beside the search, before anyone knows the
// input is an image: only when the output's file system has room for it.
TEST_F(Faults, SpeculativeCopyNeverFillsTheOutputsFileSystem) {
    if (!have("strace")) GTEST_SKIP() << "strace is not installed";
    if (test::run_command("strace -o /dev/null true").status != 0) GTEST_SKIP() << "ptrace is not permitted here";
    if (test::run_command("unshare -m true").status != 0) GTEST_SKIP() << "unshare -m is not permitted here";
    const std::string plain = dir.file("plain.bin"), mnt = dir.file("small"), log = dir.file("strace");
    test::write_file(plain, test::filler(24 << 20));
    fs::create_directory(mnt);
    for (const std::string size : {"8m", "64m"}) {
        SCOPED_TRACE("a file system of " + size);
        const auto r = test::run_command(
            "unshare -m sh -c " +
            shell_quoted("mount -t tmpfs -o size=" + size + " tmpfs " + shell_quoted(mnt) +
                         " || exit 99; ASAN_OPTIONS=detect_leaks=0 strace -f -o " + shell_quoted(log) +
                         " -e trace=clone,clone3,copy_file_range,pwrite64 " + patch(plain, mnt + "/out.bin") +
                         "; s=$?; ls -A " + shell_quoted(mnt) + "; exit $s"));
        if (r.status == 99) GTEST_SKIP() << "cannot mount a tmpfs here";
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(r.err,
                  "quendel-patch: Sorry, i don't know how to apply patch to this file\nquendel-patch: The routine is "
                  "not in the raw bytes, and the image holds no LHA module to look into: its layout is not one "
                  "Quendel knows\n");
        EXPECT_EQ(r.out, "") << "something was left in the file system";
        // With room the copy's thread starts beside the search; without, none
        // starts and nothing is written. (Whether the thread gets to write
        // before the search ends and stops it is a race, so only the start is
        // asked of the 64m case.)
        const Bytes bytes = test::read_file(log);
        const std::string trace(bytes.begin(), bytes.end());
        EXPECT_EQ(trace.find("clone") != std::string::npos, size == "64m") << trace;
        if (size == "8m") {
            EXPECT_EQ(trace.find("copy_file_range("), std::string::npos) << trace;
        }
    }
}

// The copy keeps a sparse image's holes, instead of writing them out as zeros.
TEST_F(Faults, SparseInputKeepsItsHoles) {
    const std::string sparse = dir.file("sparse.bin"), out = dir.file("out.bin");
    constexpr std::uintmax_t kSize = 64 << 20, kAt = 32 << 20;
    {
        test::write_file(sparse, {});
        fs::resize_file(sparse, kSize);
        std::FILE* file = std::fopen(sparse.c_str(), "r+b");
        ASSERT_NE(file, nullptr);
        std::fseek(file, static_cast<long>(kAt), SEEK_SET);
        std::fwrite(image.data(), 1, image.size(), file);
        std::fclose(file);
    }
    struct stat st {};
    ASSERT_EQ(::stat(sparse.c_str(), &st), 0);
    if (std::uintmax_t{512} * st.st_blocks > 8 << 20) GTEST_SKIP() << "this file system keeps no holes";
    const auto r = test::run_command(patch(sparse, out));
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(::stat(out.c_str(), &st), 0);
    EXPECT_EQ(static_cast<std::uintmax_t>(st.st_size), kSize);
    EXPECT_LE(std::uintmax_t{512} * st.st_blocks, 8u << 20) << "the holes were written out";
    const Bytes result = test::read_file(out);
    Bytes expected(kSize, 0);
    const Bytes patched =
        test::concat({test::filler(600 * 1024), test::replacement_with(6, 5), test::filler(500 * 1024, 7)});
    std::copy(patched.begin(), patched.end(), expected.begin() + kAt);
    EXPECT_TRUE(result == expected) << "the copy differs";
}

// Starts quendel-patch with its output streams in files, and `ignored` ignored
// as nohup does; returns its pid.
pid_t spawn(const std::vector<std::string>& args, const std::string& log, int ignored = 0) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (ignored != 0) ::signal(ignored, SIG_IGN);
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        dup2(fd, 2);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

// Stops a run in the middle of its copy with `signo`: the output name must be
// as it was, the run must say so and exit with the signal's status.
void interrupt_copy(const test::TempDir& dir, int signo, const std::string& output, bool device) {
    SCOPED_TRACE(testing::Message() << "signal " << signo << " to " << output);
    const std::string fifo = dir.file("slow.bin"), log = dir.file("log");
    {
        if (!device) test::write_file(output, test::filler(100, 4));
        fs::remove(fifo);
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        const auto before = test::snapshot(dir.path().string());
        const pid_t child = spawn({kTool, "--divider", "1/3", fifo, output}, log);
        const int writer = ::open(fifo.c_str(), O_WRONLY);
        ASSERT_GE(writer, 0);
        // A pipe holds 64 KiB: once a megabyte has gone in, the copy is
        // certainly under way, and unfinished while the pipe stays open.
        const Bytes chunk = test::filler(1 << 20);
        ASSERT_EQ(::write(writer, chunk.data(), chunk.size()), static_cast<ssize_t>(chunk.size()));
        ::kill(child, signo);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ::close(writer);
        ASSERT_TRUE(WIFEXITED(status)) << "killed by the signal instead of handling it";
        EXPECT_EQ(WEXITSTATUS(status), 128 + signo);
        const Bytes said = test::read_file(log);
        EXPECT_EQ(std::string(said.begin(), said.end()), "quendel-patch: Interrupted; nothing was patched.\n");
        fs::remove(log);
        auto after = test::snapshot(dir.path().string());
        after.erase("log");
        auto expected = before;
        expected.erase("log");
        EXPECT_EQ(after, expected);
    }
}

TEST_F(Faults, InterruptedCopyLeavesTheOutputNameAsItWasAndExitsWithTheSignal) {
    for (const int signo : {SIGINT, SIGTERM, SIGHUP}) interrupt_copy(dir, signo, dir.file("out.bin"), false);
}

TEST_F(Faults, InterruptedCopyToADeviceLeavesItAsItWas) {
    const std::string node = dir.file("null");
    if (::mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) GTEST_SKIP() << "mknod needs root";
    interrupt_copy(dir, SIGINT, node, true);
}

// Under nohup, a hang-up is no reason to stop: the run goes on to its end.
TEST_F(Faults, SignalIgnoredAtStartStaysIgnored) {
    const std::string fifo = dir.file("slow.bin"), out = dir.file("out.bin"), log = dir.file("log");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const pid_t child = spawn({kTool, "--divider", "1/2", fifo, out}, log, SIGHUP);
    const int writer = ::open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    // Past what a pipe holds, so the copy is under way when the hang-up comes.
    const Bytes head(image.begin(), image.begin() + (512 << 10));
    ASSERT_EQ(::write(writer, head.data(), head.size()), static_cast<ssize_t>(head.size()));
    ::kill(child, SIGHUP);
    // A run that stopped leaves no reader: that must fail this test, not end it.
    const auto pipe_action = ::signal(SIGPIPE, SIG_IGN);
    const Bytes rest(image.begin() + (512 << 10), image.end());
    EXPECT_EQ(::write(writer, rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
    ::signal(SIGPIPE, pipe_action);
    ::close(writer);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    const Bytes said = test::read_file(log);
    EXPECT_EQ(WEXITSTATUS(status), 0) << std::string(said.begin(), said.end());
    const Bytes patched = test::read_file(out);
    ASSERT_EQ(patched.size(), image.size());
    EXPECT_NE(patched, image);
}

// exfat-fuse gives each spelling of one name an inode of its own: whether two
// names are one file is then told by their folder and their name under the
// volume's case rules, never by the numbers.
TEST_F(Faults, AnotherSpellingOfTheInputOnExfatIsRefused) {
    test::ExfatVolume volume(dir);
    if (!volume.mounted()) GTEST_SKIP() << volume.why_not();
    fs::create_directory(volume.file("Sub"));
    const std::string e = "\xc3\xa9", upper_e = "\xc3\x89";
    const std::pair<std::string, std::string> spellings[] = {
        {"a.bin", "./A.BIN"},           {"a.bin", ".//A.BIN"},        {"a.bin", "Sub/../a.BIN"},
        {e + ".bin", upper_e + ".bin"}, {"Sub/a.bin", "SUB/./a.bin"}, {"a.bin", volume.path() + "/./A.BIN"},
    };
    const std::string in_volume = "cd " + shell_quoted(volume.path()) + " && ";
    for (const auto& [input, output] : spellings) {
        SCOPED_TRACE(input + " as " + output);
        test::write_file(volume.file(input), image);
        const auto before = test::snapshot(volume.path());
        const auto r = test::run_command(in_volume + patch(input, output));
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "quendel-patch: Input BIOS name must be different than Output BIOS name\n");
        EXPECT_EQ(test::snapshot(volume.path()), before);
        EXPECT_EQ(test::read_file(volume.file(input)), image);
    }
    // Other names are other files; a long name of two-byte characters still
    // gets a hidden temporary name the volume takes.
    std::string long_name = "a";
    for (int i = 0; i < 110; ++i) long_name += e;
    for (const std::string& other : {std::string("b.bin"), long_name + ".bin"}) {
        SCOPED_TRACE(other.size());
        const auto r = test::run_command(in_volume + patch("a.bin", other));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(test::read_file(volume.file(other)).size(), image.size());
        EXPECT_EQ(test::read_file(volume.file("a.bin")), image);
    }
}

// A fresh folder in `place` that every user may enter, gone at the end.
class OpenFolder {
public:
    explicit OpenFolder(const fs::path& place) {
        std::string pattern = (place / "quendel-race-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) return;
        path_ = pattern;
        std::error_code failed;
        fs::permissions(path_, fs::perms(0755), failed);
    }
    ~OpenFolder() {
        std::error_code ignored;
        if (!path_.empty()) fs::remove_all(path_, ignored);
    }
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;
    bool made() const { return !path_.empty(); }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    fs::path path_;
};

// Another user swaps the output's name between a link and nothing, and a
// folder on its way between a folder and a link, while root and then an
// unprivileged user patch into a shared sticky folder: no output takes its
// owner or mode bits from a link's target, and nothing lands outside the
// folder named.
TEST_F(Faults, RacingLinksInASharedFolderLeadNowhere) {
    if (::geteuid() != 0) GTEST_SKIP() << "the race needs root, to act as two other users";
    if (!have("setpriv")) GTEST_SKIP() << "setpriv is not installed";
    constexpr int kAttacker = 65534, kTarget = 4242, kVictim = 4343;
    const auto as = [](int id) {
        return "setpriv --reuid=" + std::to_string(id) + " --regid=" + std::to_string(id) + " --clear-groups ";
    };
    // The other users must reach the program and the input, which the build
    // tree and this test's folder need not let them (a clone in /root): both
    // are copied into the first of these places where the victim can patch.
    fs::permissions(dir.path(), fs::perms(0755));
    std::unique_ptr<OpenFolder> place;
    std::string why_not;
    for (const fs::path& where : {dir.path(), fs::path("/tmp"), fs::path("/var/tmp")}) {
        auto folder = std::make_unique<OpenFolder>(where);
        if (!folder->made()) {
            why_not += "\n" + where.string() + ": no folder could be made there";
            continue;
        }
        fs::copy_file(kTool, folder->file("quendel-patch"));
        fs::permissions(folder->file("quendel-patch"), fs::perms(0755));
        fs::copy_file(in, folder->file("in.bin"));
        fs::permissions(folder->file("in.bin"), fs::perms(0644));
        fs::create_directory(folder->file("s"));
        fs::permissions(folder->file("s"), fs::perms(01777));
        const std::string out = folder->file("s/plain.bin");
        const auto r = test::run_command(as(kVictim) + shell_quoted(folder->file("quendel-patch")) + " --divider 1/2 " +
                                         shell_quoted(folder->file("in.bin")) + " " + shell_quoted(out));
        if (r.status == 0 && fs::is_regular_file(out) && test::read_file(out).size() == image.size()) {
            fs::remove(out);
            place = std::move(folder);
            break;
        }
        why_not += "\n" + where.string() + ": exit " + std::to_string(r.status) + ", " + r.err;
    }
    ASSERT_TRUE(place) << "user " << kVictim
                       << " could not patch in any folder tried, so the race would prove nothing:" << why_not;
    const std::string tool = place->file("quendel-patch"), input = place->file("in.bin");
    const std::string shared = place->file("s"), secret = place->file("secret"),
                      program = place->file("secret/program");
    fs::create_directory(secret);
    fs::permissions(secret, fs::perms(0777));  // open to the victim too: a followed link would show
    test::write_file(program, image);
    ASSERT_EQ(::chown(program.c_str(), kTarget, kTarget), 0);
    ASSERT_EQ(::chmod(program.c_str(), 04755), 0);
    const auto secret_before = test::snapshot(secret);
    const std::string swapper =
        as(kAttacker) + "sh -c " +
        shell_quoted("cd " + shell_quoted(shared) +
                     " && while :; do ln -sfn ../secret/program out.bin; rm -f out.bin; mkdir share 2>/dev/null;"
                     " rmdir share 2>/dev/null; ln -sfn ../secret share 2>/dev/null; rm -f share; done");
    const mode_t mask = ::umask(0);
    ::umask(mask);
    for (const int victim : {0, kVictim}) {
        SCOPED_TRACE(victim == 0 ? "root" : "an unprivileged user");
        // The victim's loop prints the mode and owner of each output it finds,
        // then removes it. It tries 150 times at least, then on until it has
        // found 20 outputs, or 3000 tries were made; it says how many.
        std::string runs =
            "n=0; i=0; while [ $i -lt 150 ] || { [ $n -lt 20 ] && [ $i -lt 3000 ]; }; do i=$((i + 1));"
            " for o in out.bin share/out.bin; do " +
            patch(input, shared + "/$o", tool) + " >/dev/null 2>&1; f=" + shell_quoted(shared) +
            "/$o; if [ -f \"$f\" ] && [ ! -L \"$f\" ]; then stat -c '%a %u' \"$f\"; rm -f \"$f\"; n=$((n + 1)); fi;"
            " done; done; echo \"$n outputs in $i tries\" >&2";
        // The patch command quotes its output name: let the shell expand $o in it.
        const std::string quoted_o = shell_quoted(shared + "/$o");
        runs.replace(runs.find(quoted_o), quoted_o.size(), "\"" + shared + "/$o\"");
        const auto r = test::run_command("(" + swapper + ") 2>/dev/null & s=$!; " + (victim == 0 ? "" : as(victim)) +
                                         "sh -c " + shell_quoted(runs) + "; kill $s; wait $s 2>/dev/null; true");
        std::istringstream outputs(r.out);
        int mode = 0, owner = 0, found = 0;
        while (outputs >> std::oct >> mode >> std::dec >> owner) {
            ++found;
            EXPECT_EQ(mode, static_cast<int>(0666 & ~mask)) << "an output took mode bits from elsewhere";
            EXPECT_EQ(owner, victim) << "an output took its owner from elsewhere";
        }
        EXPECT_GT(found, 0) << "no run made an output: " << r.err;
        EXPECT_EQ(test::snapshot(secret), secret_before) << "something was written through a link";
        struct stat st {};
        ASSERT_EQ(::stat(program.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 04755u);
        EXPECT_EQ(st.st_uid, static_cast<uid_t>(kTarget));
        for (const auto& [name, what] : test::snapshot(shared)) {
            EXPECT_NE(fs::path(name).filename().string().front(), '.') << "a temporary file was left: " << name;
        }
        fs::remove_all(shared + "/share");
        fs::remove(shared + "/out.bin");
    }
}

// Once the image is in place, a reader of the status lines that went away
// costs those lines, not the outcome.
TEST_F(Faults, StatusLinesToAClosedPipeDoNotFailAPatchInPlace) {
    const std::string out = dir.file("out.bin");
    const auto r = test::run_command("{ sleep 0.3; " + patch(in, out) + "; echo \"exit $?\" >&2; } | true");
    EXPECT_EQ(r.err, "exit 0\n");
    EXPECT_EQ(test::read_file(out),
              test::concat({test::filler(600 * 1024), test::replacement_with(6, 5), test::filler(500 * 1024, 7)}));
}

TEST_F(Faults, MemcheckFindsNoErrorsOnPatchedAndUnpatchableImages) {
#ifndef QUENDEL_PATCH_MEMCHECK_PATH
    GTEST_SKIP() << "sanitized build: valgrind cannot run it";
#else
    if (!have("valgrind")) GTEST_SKIP() << "valgrind is not installed";
    const std::string plain = dir.file("plain.bin"), out = dir.file("out.bin");
    test::write_file(plain, test::filler(200 * 1024));
    const std::string valgrind =
        "valgrind -q --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite,indirect ";
    const std::string tool = shell_quoted(QUENDEL_PATCH_MEMCHECK_PATH);
    const std::pair<std::string, int> runs[] = {
        {tool + " --divider 2/5 " + shell_quoted(in) + " " + shell_quoted(out), 0},
        {tool + " --divider 2/5 " + shell_quoted(plain) + " " + shell_quoted(out), 1},
        {tool + " --check " + shell_quoted(plain), 1},
    };
    for (const auto& [command, status] : runs) {
        const auto r = test::run_command(valgrind + command);
        EXPECT_EQ(r.status, status) << command << "\n" << r.err;
    }
#endif
}

}  // namespace
}  // namespace quendel
