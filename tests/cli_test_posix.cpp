// SPDX-License-Identifier: MIT
// quendel-patch with what only POSIX systems have: device files, /proc,
// symbolic links, FIFOs and the shell's jobs.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "tests/cli_fixture.h"
#include "tests/test_support.h"

namespace quendel {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::Cli;
using test::concat;
using test::filler;
using test::kTool;
using test::shell_quoted;
using test::tool;

TEST_F(Cli, ReadAndWriteFailuresOnDevicesExitThree) {
    struct Case {
        std::string args, err_contains;
    };
    std::vector<Case> cases = {
        {"--divider 1/3 /proc/self/mem " + shell_quoted(out), "quendel-patch: Can't read /proc/self/mem!!!"},
    };
    // Anything else there would be overwritten, as a regular file by a test run as root.
    if (fs::is_character_file("/dev/full")) {
        cases.push_back(
            {"--divider 1/3 " + shell_quoted(in) + " /dev/full", "quendel-patch: Can't write /dev/full!!!"});
    }
    for (const Case& c : cases) {
        const auto r = tool(c.args);
        EXPECT_EQ(r.status, 3) << c.args << "\n" << r.err;
        EXPECT_NE(r.err.find(c.err_contains), std::string::npos) << c.args << "\n" << r.err;
        EXPECT_EQ(r.out.find("Patch applied"), std::string::npos) << c.args;
        EXPECT_FALSE(fs::exists(out)) << c.args;
    }
    EXPECT_EQ(test::read_file(in), image);
}

TEST_F(Cli, ImageThroughDeviceNamesAndPipes) {
    const Bytes patched = concat({filler(0x1234), test::replacement_with(7, 9), filler(500), test::signature()});
    const std::string result = dir.file("result.bin");
    const std::string lines = "Patch applied\nRoutine replaced at offset 0x1234\n";
    for (const std::string& args : {"-d 2/5 " + shell_quoted(in) + " /dev/stdout > " + shell_quoted(result),
                                    "-d 2/5 " + shell_quoted(in) + " - | cat > " + shell_quoted(result)}) {
        std::filesystem::remove(result);
        const auto r = tool(args);
        EXPECT_EQ(r.status, 0) << args;
        EXPECT_EQ(test::read_file(result), patched) << args;
        EXPECT_EQ(r.err, lines) << args;
        EXPECT_EQ(r.out, "") << args;
    }
    // Piped in, the image cannot be searched first: it is patched on the way through.
    const auto r =
        test::run_command("cat " + shell_quoted(in) + " | " + shell_quoted(kTool) + " -d 2/5 - " + shell_quoted(out));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(test::read_file(out), patched);
}

// A stream the run was started without is reported as closed; no file the
// program opens may take its place and be read or written as that stream.
TEST_F(Cli, ClosedStandardStreamsAreReportedAsClosed) {
    const std::string quoted_in = shell_quoted(in), quoted_out = shell_quoted(out);
    struct Case {
        std::string args, err;
        int status;
    };
    const Case cases[] = {
        {"-d 1/2 - " + quoted_out + " <&-", "quendel-patch: Can't open -!!! (standard input is closed)\n", 2},
        {"--check - <&-", "quendel-patch: Can't open -!!! (standard input is closed)\n", 2},
        {"-d 1/2 " + quoted_in + " - >&-", "quendel-patch: Can't open -!!! (standard output is closed)\n", 2},
        {"-d 1/2 - - <&- >&-", "quendel-patch: Can't open -!!! (standard input is closed)\n", 2},
        // Only the status lines are lost; the image is complete.
        {"-d 1/2 " + quoted_in + " " + quoted_out + " >&-", "", 0},
    };
    for (const Case& c : cases) {
        fs::remove(out);
        const auto r = tool(c.args);
        EXPECT_EQ(r.status, c.status) << c.args;
        EXPECT_EQ(r.err, c.err) << c.args;
        EXPECT_EQ(fs::exists(out), c.status == 0) << c.args;
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), c.status == 0 ? 2 : 1)
            << c.args << ": a stray file";
    }
    EXPECT_EQ(test::read_file(in), image);
}

// A size limit makes the write fail like a full disk: a message, exit 3 and
// nothing left, instead of SIGXFSZ ending the run without a word.
TEST_F(Cli, FileSizeLimitIsAWriteFailure) {
    const Bytes large = concat({image, filler(300 * 1024)});
    const std::string pipe = "cat " + shell_quoted(in) + " | ";
    for (const std::string& input : {shell_quoted(in), std::string("-")}) {  // copied, and streamed
        test::write_file(in, large);
        const auto r = test::run_command("ulimit -f 100; " + (input == "-" ? pipe : "") + shell_quoted(kTool) +
                                         " -d 1/2 " + input + " " + shell_quoted(out));
        EXPECT_EQ(r.status, 3) << input;
        EXPECT_EQ(r.err,
                  "quendel-patch: Can't write " + out + "!!! Nothing was patched. (" + std::strerror(EFBIG) + ")\n")
            << input;
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1) << "a stray file";
    }
}

// Without memory to hold the image, a plain patch still patches and says its
// checks went unexamined; --repack, which needs it, changes nothing and says
// so. No run may claim "nothing was patched" over a written output.
TEST_F(Cli, OutOfMemoryNeverContradictsTheOutput) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' runtime needs more address space than the limit leaves";
#else
    test::write_file(in, concat({filler(20 << 20), test::signature()}));
    const Bytes earlier = filler(100, 3);
    const std::string limited = "ulimit -v 16000; " + shell_quoted(kTool) + " -d 1/2 ";
    test::write_file(out, earlier);
    const auto plain = test::run_command(limited + shell_quoted(in) + " " + shell_quoted(out));
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.out,
              "Patch applied\nRoutine replaced at offset 0x1400000\nNote: the image's own checks were not examined "
              "(out of memory)\n");
    EXPECT_EQ(fs::file_size(out), fs::file_size(in));

    test::write_file(out, earlier);
    const auto repack = test::run_command(limited + "--repack " + shell_quoted(in) + " " + shell_quoted(out));
    EXPECT_EQ(repack.status, 3);
    EXPECT_EQ(repack.err,
              "quendel-patch: Can't write " + out + "!!! Nothing was patched. (" + std::strerror(ENOMEM) + ")\n");
    EXPECT_EQ(test::read_file(out), earlier);

    // --check holds the whole image too; without the memory it says so and stops.
    const auto check = test::run_command("ulimit -v 16000; " + shell_quoted(kTool) + " --check " + shell_quoted(in));
    EXPECT_EQ(check.status, 3);
    EXPECT_EQ(check.err,
              std::string("quendel-patch: Out of memory; nothing was patched. (") + std::strerror(ENOMEM) + ")\n");
#endif
}

// Killed outright, a run cannot clean up: the image is built in a file
// without a name, so there is nothing to clean.
TEST_F(Cli, KilledRunLeavesNothingBehind) {
    const std::string fifo = dir.file("in.fifo"), half = dir.file("half.bin");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    test::write_file(half, filler(1 << 20));
    // The run is killed once it holds a file in the folder besides the FIFO:
    // its temporary output, half written, the FIFO kept open and silent.
    const std::string script = "(cat " + shell_quoted(half) + "; sleep 30) > " + shell_quoted(fifo) + " & w=$!; " +
                               shell_quoted(kTool) + " -d 1/2 " + shell_quoted(fifo) + " " + shell_quoted(out) +
                               " & p=$!; for i in $(seq 2000); do ls -l /proc/$p/fd 2>/dev/null | grep -q -- '-> " +
                               dir.path().string() + "/[.#]' && break; sleep 0.01; done; kill -9 $p; wait $p; " +
                               "echo $?; kill $w";
    const auto r = test::run_command(script);
    EXPECT_EQ(r.out, "137\n") << r.err;
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir.path())) left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"half.bin", "in.bin", "in.fifo"}));
}

// A file that reads as empty by its size but has content: --check and
// applying must read the same bytes.
TEST_F(Cli, FileWithoutASizeIsReadToItsEnd) {
    std::string octal;  // the routine, as the shell's printf takes it
    for (const std::uint8_t byte : test::signature()) {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\%03o", byte);
        octal += escaped;
    }
    const std::string with_routine = "ROUTINE=\"$(printf '" + octal + "')\" ";
    const auto check = test::run_command(with_routine + shell_quoted(kTool) + " --check /proc/self/environ");
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    const auto apply =
        test::run_command(with_routine + shell_quoted(kTool) + " -d 1/3 /proc/self/environ " + shell_quoted(out));
    EXPECT_EQ(apply.status, 0) << apply.err;
    const Bytes patched = test::read_file(out);
    const Bytes replacement = test::replacement_with(4, 3);
    EXPECT_NE(std::search(patched.begin(), patched.end(), replacement.begin(), replacement.end()), patched.end());
}

TEST_F(Cli, FailureThroughASymbolicLinkKeepsItsTarget) {
    const std::string plain = dir.file("plain.bin");
    test::write_file(plain, filler(3000));
    test::write_file(out, filler(77));
    const std::string link = dir.file("link.bin");
    std::filesystem::create_symlink(out, link);
    const auto before = test::snapshot(dir.path().string());
    const auto r = tool("-d 1/2 " + shell_quoted(plain) + " " + shell_quoted(link));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "quendel-patch: Sorry, i don't know how to apply patch to this file\nquendel-patch: The routine is "
              "not in the raw bytes, and the image holds no LHA module to look into: its layout is not one "
              "Quendel knows\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(test::snapshot(dir.path().string()), before);
}

TEST_F(Cli, TwoRunsOnOneOutputLeaveOneCompleteImage) {
    // Two different images from pipes: each run gets its first half, and the
    // second halves go in only once both runs hold their temporary output,
    // so the two copies overlap for certain.
    auto image = [](std::uint8_t seed, const Bytes& routine) {
        return concat({filler(3 << 20, seed), routine, filler(1 << 20, static_cast<std::uint8_t>(seed + 1))});
    };
    std::string start, finish, holding;
    int fd = 3;
    for (const std::string run : {"a", "b"}) {
        const Bytes input = image(run == "a" ? 1 : 3, test::signature());
        const std::string fifo = dir.file(run + ".fifo"), head = dir.file(run + ".head"),
                          tail = dir.file(run + ".tail");
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        test::write_file(head, Bytes(input.begin(), input.begin() + (2 << 20)));
        test::write_file(tail, Bytes(input.begin() + (2 << 20), input.end()));
        const std::string writer = std::to_string(fd++);
        // The run opens the FIFO, so the shell's open for writing returns.
        start += shell_quoted(kTool) + " -d " + (run == "a" ? "2/5 " : "1/3 ") + shell_quoted(fifo) + " " +
                 shell_quoted(out) + " >/dev/null & " + run + "=$!; exec " + writer + ">" + shell_quoted(fifo) +
                 "; cat " + shell_quoted(head) + " >&" + writer + "; ";
        holding += "ls -l /proc/$" + run + "/fd | grep -q -- '-> " + dir.path().string() + "/[.#]' && ";
        finish += "cat " + shell_quoted(tail) + " >&" + writer + "; exec " + writer + ">&-; ";
    }
    const auto r = test::run_command(start + "for i in $(seq 3000); do " + holding + "break; sleep 0.01; done; " +
                                     finish + "wait $a; x=$?; wait $b; echo $x $?");
    EXPECT_EQ(r.out, "0 0\n") << r.err;
    const Bytes result = test::read_file(out);
    EXPECT_TRUE(result == image(1, test::replacement_with(7, 9)) || result == image(3, test::replacement_with(4, 3)))
        << "a mixture of " << result.size() << " bytes";
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 8) << "a stray file";
}

// A file name holding a newline, a carriage return and an escape sequence
// could forge a status line or drive the terminal: every line shows it escaped.
TEST_F(Cli, FileNamesReachTheTerminalEscaped) {
    const std::string forged = "a\nquendel-patch: Patch applied\r\x1b[2Kb.bin";
    const std::string shown = "a\\x0aquendel-patch: Patch applied\\x0d\\x1b[2Kb.bin";
    const std::string named = dir.file(forged), named_shown = dir.path().string() + "/" + shown;
    const std::string absent = dir.file(forged + ".none");
    test::write_file(named, image);
    struct Case {
        std::string args;
        std::string out_line_start, err;
    };
    const Case cases[] = {
        {"--check " + shell_quoted(named), named_shown + ": ", ""},
        {"--check " + shell_quoted(absent), "",
         "quendel-patch: Can't open " + named_shown + ".none!!! (No such file or directory)\n"},
        {"-d 1/2 " + shell_quoted(absent) + " " + shell_quoted(out), "",
         "quendel-patch: Can't open " + named_shown + ".none!!! (No such file or directory)\n"},
        {"-d 1/2 " + shell_quoted(in) + " " + shell_quoted(dir.file(forged + "/x")), "",
         "quendel-patch: Can't open " + named_shown + "/x!!! (Not a directory)\n"},
    };
    for (const Case& c : cases) {
        const auto r = tool(c.args);
        for (const std::string* stream : {&r.out, &r.err}) {
            for (const char byte : *stream) {
                EXPECT_TRUE(byte == '\n' || static_cast<unsigned char>(byte) >= 0x20) << c.args << "\n" << *stream;
            }
        }
        EXPECT_EQ(r.err, c.err) << c.args;
        if (c.out_line_start.empty()) {
            EXPECT_EQ(r.out, "") << c.args;
            continue;
        }
        EXPECT_NE(r.out, "") << c.args;
        std::istringstream lines(r.out);
        std::size_t count = 0;
        for (std::string line; std::getline(lines, line); ++count) {
            EXPECT_EQ(line.compare(0, c.out_line_start.size(), c.out_line_start), 0) << line;
        }
        EXPECT_GT(count, 3u) << r.out;
    }
    // An argument CLI11 refuses is shown in its message escaped too.
    const auto refused = tool("-d " + shell_quoted("1/2\n\x1b[2K") + " " + shell_quoted(in) + " " + shell_quoted(out));
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.err.find('\x1b'), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("1/2\\x0a\\x1b[2K"), std::string::npos) << refused.err;
}

}  // namespace
}  // namespace quendel
