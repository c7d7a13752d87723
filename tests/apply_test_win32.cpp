// SPDX-License-Identifier: MIT
// The apply command on what only Windows has: read-only files, files other
// programs hold open, file attributes.

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>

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

}  // namespace
}  // namespace quendel::test
