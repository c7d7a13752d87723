// SPDX-License-Identifier: MIT
// The apply command on what only POSIX systems have: device nodes, FIFOs,
// /proc, owners, symbolic links anyone may make.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>

#include "tests/apply_fixture.h"

namespace quendel::test {

std::vector<OutputKind> output_kinds() {
    return {OutputKind::Missing, OutputKind::File, OutputKind::HardLinked, OutputKind::Symlinked, OutputKind::Dangling};
}

// 0666 less the process's umask.
fs::perms new_file_perms() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return fs::perms(0666 & ~mask);
}

namespace {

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

// An image that another program rewrites between two reads: each read from
// the start after the first gives `later` instead of `first`.
class RewrittenBetweenReads final : public ForwardingFiles {
public:
    RewrittenBetweenReads(Bytes first, Bytes later) : versions_{std::move(first), std::move(later)} {}

    Opened open_read(const std::string& name, bool regular_only) override {
        const Opened real = real_.open_read(name, regular_only);
        if (real.file == nullptr) return real;
        real_status_ = real_.status(real.file);
        std::fclose(real.file);
        const cookie_io_functions_t io = {&RewrittenBetweenReads::read, nullptr, &RewrittenBetweenReads::seek, nullptr};
        stream_ = fopencookie(this, "rb", io);
        return {stream_, ""};
    }
    FileStatus status(std::FILE* file) override { return file == stream_ ? real_status_ : real_.status(file); }
    FileStatus status(const std::string& name) override { return real_.status(name); }

private:
    static ssize_t read(void* cookie, char* buffer, std::size_t size) {
        auto& self = *static_cast<RewrittenBetweenReads*>(cookie);
        const Bytes& bytes = self.versions_[self.version_];
        const std::size_t n = std::min(size, bytes.size() - std::min(bytes.size(), self.at_));
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(self.at_), n, buffer);
        self.at_ += n;
        self.read_any_ = true;
        return static_cast<ssize_t>(n);
    }
    static int seek(void* cookie, off64_t* offset, int whence) {
        auto& self = *static_cast<RewrittenBetweenReads*>(cookie);
        if (whence != SEEK_SET) return -1;
        if (*offset == 0 && self.read_any_) self.version_ = 1;
        self.at_ = static_cast<std::size_t>(*offset);
        return 0;
    }

    Bytes versions_[2];
    std::size_t version_ = 0, at_ = 0;
    bool read_any_ = false;
    std::FILE* stream_ = nullptr;
    FileStatus real_status_;
};

// Streamed to a device, a plain file is read more than once: a routine that
// has moved by the next read means two versions of the image, and is refused.
TEST_F(ApplyFiles, RoutineFoundElsewhereOnASecondReadIsRefused) {
    const Bytes first = concat({filler(4000, 5), signature(), filler(3000, 6)});
    const Bytes later = concat({filler(2000, 5), signature(), filler(5000, 6)});
    test::write_file(in, first);
    RewrittenBetweenReads files(first, later);
    recorder.options.files = &files;
    const ApplyResult result = recorder.run(in, "/dev/null", 0);
    EXPECT_EQ(result.status, ApplyStatus::ReadFailed);
    EXPECT_EQ(result.reason, "the routine was elsewhere when the file was read a second time");
    expect_only({"Can't read " + in + "!!! Nothing was patched.", MessageKind::Error});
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

TEST_F(ApplyFiles, PipeInputIsStreamedIntoACompleteOutput) {
    const std::string fifo = dir.file("pipe.bin");
    for (const Bytes& image : {kImage, filler(300 * 1024)}) {
        fs::remove(fifo);
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        test::write_file(out, filler(10));
        std::thread writer([&] { test::write_file(fifo, image); });
        Recorder recorder;
        recorder.options.any_input_kind = true;  // as quendel-patch reads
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

// In a folder anyone may write to, with the sticky bit (/tmp), a link is
// followed only for its owner or the folder's, as the kernel does with
// fs.protected_symlinks: another user's link there must not lead a run to a
// file of the runner's. The rule holds whatever the machine's setting.
TEST_F(ApplyFiles, LinksInSharedFoldersAreFollowedOnlyForTheirOwners) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root may plant a link owned by another user";
    constexpr uid_t kStranger = 65534;
    const std::string shared = dir.file("shared"), home = dir.file("home"), victim = dir.file("home/victim.bin");
    fs::create_directories(home);
    fs::create_directories(dir.file("open"));
    fs::create_directory(shared);
    fs::permissions(shared, fs::perms(01777));
    struct Case {
        std::string link, to;
        uid_t owner;
        bool followed;
        std::string below;  // the output's name inside a linked folder
    };
    const Case cases[] = {
        {shared + "/planted.bin", victim, kStranger, false, ""},
        {shared + "/dangling.bin", home + "/evil.sh", kStranger, false, ""},
        {shared + "/own.bin", victim, 0, true, ""},
        {dir.file("open/theirs.bin"), victim, kStranger, true, ""},  // no sticky bit: the kernel follows
        // A link to a folder, on the way to the name rather than at its end.
        {shared + "/share", home, kStranger, false, "/victim.bin"},
        {shared + "/mine", home, 0, true, "/victim.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        test::write_file(victim, filler(10));
        fs::create_symlink(c.to, c.link);
        ASSERT_EQ(::lchown(c.link.c_str(), c.owner, c.owner), 0);
        Recorder recorder;
        const std::string output = c.link + c.below;
        const ApplyResult result = recorder.run(in, output, 0);
        if (c.followed) {
            EXPECT_EQ(result.status, ApplyStatus::Patched);
            EXPECT_EQ(test::read_file(victim).size(), kImage.size());
            EXPECT_TRUE(fs::is_symlink(c.link));
        } else {
            EXPECT_EQ(result.status, ApplyStatus::Refused);
            EXPECT_EQ(recorder.messages, only("Can't open " + output + "!!!", MessageKind::Warning));
            EXPECT_EQ(result.reason, c.link + " is a link another user made in a folder anyone may write to");
            EXPECT_EQ(test::read_file(victim), filler(10));
            EXPECT_FALSE(fs::exists(home + "/evil.sh"));
            EXPECT_EQ(std::distance(fs::directory_iterator(home), fs::directory_iterator()), 1) << "a stray file";
        }
    }
}

// Two names that differ only in case are two files where the file system says
// so; the spellings of one name on exFAT are refused in fault_test.
TEST_F(ApplyFiles, NamesDifferingOnlyInCaseAreTwoFilesWhereTheSystemSaysSo) {
    const std::string upper = dir.file("BIOS.BIN"), lower = dir.file("bios.bin");
    test::write_file(upper, kImage);
    test::write_file(lower, kImage);
    if (fs::equivalent(upper, lower)) GTEST_SKIP() << "this folder ignores case";
    EXPECT_EQ(recorder.run(upper, lower, 1).status, ApplyStatus::Patched);
    EXPECT_EQ(test::read_file(upper), kImage);
    EXPECT_EQ(test::read_file(lower), concat({filler(4000, 5), test::replacement_with(7, 9), filler(3000, 6)}));
}

// Root may write any file, yet a read-only output stays as it is.
TEST_F(ApplyFiles, ReadOnlyOutputIsRefusedAndKept) {
    test::write_file(out, filler(10));
    fs::permissions(out, fs::perms(0444));
    const ApplyResult result = recorder.run(in, out, 1);
    EXPECT_EQ(result.status, ApplyStatus::Refused);
    EXPECT_EQ(result.reason, ::geteuid() == 0 ? "it is read-only" : std::strerror(EACCES));
    expect_only({"Can't open " + out + "!!!", MessageKind::Warning});
    EXPECT_EQ(test::read_file(out), filler(10));
    EXPECT_EQ(fs::status(out).permissions(), fs::perms(0444));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2) << "a stray file";
}

// A replaced file passes on its permission bits, but never set-id or sticky
// bits: a copy of an image is no program to run as its owner.
TEST_F(ApplyFiles, ReplacedFileKeepsNoSetIdBits) {
    test::write_file(out, filler(10));
    fs::permissions(out, fs::perms(07755));
    ASSERT_EQ(recorder.run(in, out, 1).status, ApplyStatus::Patched);
    EXPECT_EQ(fs::status(out).permissions(), fs::perms(0755));
}

// The dialog patches files: what would wait for a writer or never end is
// refused at once, and the output stays as it was.
TEST_F(ApplyFiles, DialogRefusesInputsThatAreNotFiles) {
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string socket_name = dir.file("socket");
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket_name.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    test::write_file(out, filler(10));
    for (const std::string& input : {fifo, std::string("/dev/zero"), socket_name}) {
        SCOPED_TRACE(input);
        Recorder recorder;
        const ApplyResult result = recorder.run(input, out, 0);
        EXPECT_EQ(result.status, ApplyStatus::Refused);
        EXPECT_EQ(result.reason, "it is not a file");
        EXPECT_EQ(recorder.messages, only("Can't open " + input + "!!!", MessageKind::Warning));
        EXPECT_EQ(test::read_file(out), filler(10));
    }
    ::close(sock);
}

}  // namespace
}  // namespace quendel::test
