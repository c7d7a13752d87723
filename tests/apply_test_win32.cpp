// SPDX-License-Identifier: MIT
// The apply command on what only Windows has: read-only files, files other
// programs hold open, file attributes, and Windows XP, which lacks functions
// the program uses where they exist.

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "patch/newer_windows.h"
#include "tests/apply_fixture.h"

namespace quendel::test {

// Symbolic links need privileges on Windows; the tests make none.
std::vector<OutputKind> output_kinds() {
    return {OutputKind::Missing, OutputKind::File, OutputKind::HardLinked};
}

// Windows has no mode bits: a file is writable or read-only, and the C runtime
// shows a writable one as readable and writable by all.
fs::perms new_file_perms() {
    return fs::perms(0666);
}

namespace {

const Bytes kPatched = concat({filler(4000, 5), replacement_with(7, 9), filler(3000, 6)});

std::size_t entries(const TempDir& dir) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()));
}

TEST_F(ApplyFiles, ReadOnlyOutputIsRefusedAndKept) {
    write_file(out, filler(10));
    ASSERT_TRUE(SetFileAttributesA(out.c_str(), FILE_ATTRIBUTE_READONLY));
    const ApplyResult result = recorder.run(in, out, 1);
    SetFileAttributesA(out.c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(result.status, ApplyStatus::Refused);
    EXPECT_EQ(result.reason, "Permission denied");
    expect_only({"Can't open " + out + "!!!", MessageKind::Warning});
    EXPECT_EQ(read_file(out), filler(10));
    EXPECT_EQ(entries(dir), 2u);
}

TEST_F(ApplyFiles, OutputHeldOpenWithoutDeleteSharingKeepsItsImage) {
    write_file(out, filler(10));
    // Another program reading the file, letting nobody rename or delete it meanwhile.
    HANDLE holder = CreateFileA(out.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    const ApplyResult result = recorder.run(in, out, 1);
    CloseHandle(holder);
    EXPECT_EQ(result.status, ApplyStatus::WriteFailed);
    expect_only({"Can't write " + out + "!!! Nothing was patched.", MessageKind::Error});
    EXPECT_EQ(read_file(out), filler(10));
    EXPECT_EQ(entries(dir), 2u) << "the temporary file was left";
}

TEST_F(ApplyFiles, ReplacedFileKeepsItsAttributes) {
    write_file(out, filler(10));
    ASSERT_TRUE(SetFileAttributesA(out.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
    ASSERT_EQ(recorder.run(in, out, 1).status, ApplyStatus::Patched);
    EXPECT_EQ(read_file(out), kPatched);
    EXPECT_NE(GetFileAttributesA(out.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
    SetFileAttributesA(out.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// Windows XP, as far as the program can tell: none of the newer functions.
class WithoutNewerFunctions {
public:
    WithoutNewerFunctions() { hide_newer_kernel32_functions(true); }
    ~WithoutNewerFunctions() { hide_newer_kernel32_functions(false); }
    WithoutNewerFunctions(const WithoutNewerFunctions&) = delete;
    WithoutNewerFunctions& operator=(const WithoutNewerFunctions&) = delete;
};

TEST_F(ApplyFiles, PatchesWithoutTheNewerFunctions) {
    const WithoutNewerFunctions xp;
    for (std::uint64_t copy_beside_from : {std::uint64_t{0}, std::uint64_t{1} << 40}) {
        SCOPED_TRACE(testing::Message() << "copy beside from " << copy_beside_from);
        recorder.options.copy_beside_from = copy_beside_from;
        ASSERT_EQ(recorder.run(in, out, 1).status, ApplyStatus::Patched);
        EXPECT_EQ(read_file(out), kPatched);
        fs::remove(out);
    }
}

// The copy opens the input again by name: it must copy the file that was
// searched, not whatever the name leads to by then.
TEST_F(ApplyFiles, CopyReadsOnlyTheFileThatWasSearched) {
    const std::string twin = dir.file("twin.bin"), missing = dir.file("missing.bin");
    write_file(twin, read_file(in));
    const struct {
        std::string name;
        CopyOutcome outcome;
        std::string reason;
    } cases[] = {
        {in, CopyOutcome::Copied, ""},
        {twin, CopyOutcome::ReadFailed, "it was replaced by another file while it was being read"},
        {missing, CopyOutcome::ReadFailed, "No such file or directory"},
    };
    FileSystem& files = system_file_system();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::FILE* from = files.open_read(in, true);
        ASSERT_NE(from, nullptr);
        const File to = temporary_stream();
        const std::atomic<bool> stop{false};
        const Bytes image = read_file(in);
        EXPECT_EQ(files.copy(c.name, from, to.get(), image.size(), stop), c.outcome);
        if (c.outcome == CopyOutcome::Copied) {
            EXPECT_EQ(contents(to.get()), image);
        } else {
            EXPECT_EQ(files.last_error(), c.reason);
        }
        std::fclose(from);
    }
}

// A symbolic link is replaced at its target where Windows can tell which that
// is; Windows XP has no links to files, and there the name itself is replaced.
TEST_F(ApplyFiles, LinkLeadsToItsTargetOnlyWhereWindowsCanTell) {
    using CreateLink = BOOLEAN(WINAPI*)(LPCSTR, LPCSTR, DWORD);
    const auto create_link = reinterpret_cast<CreateLink>(newer_kernel32_function("CreateSymbolicLinkA"));
    const std::string link = dir.file("link.bin");
    // Wine's says it made one, and makes nothing.
    const DWORD attributes = create_link != nullptr && create_link(link.c_str(), in.c_str(), 0)
                                 ? GetFileAttributesA(link.c_str())
                                 : INVALID_FILE_ATTRIBUTES;
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        GTEST_SKIP() << "this Windows makes no symbolic link here";
    }
    FileSystem& files = system_file_system();
    std::string target;
    ASSERT_TRUE(files.final_target(link, target));
    EXPECT_TRUE(files.status(target).same_file(files.status(in))) << target;
    {
        const WithoutNewerFunctions xp;
        ASSERT_TRUE(files.final_target(link, target));
        EXPECT_EQ(target, link);
    }
}

}  // namespace
}  // namespace quendel::test
