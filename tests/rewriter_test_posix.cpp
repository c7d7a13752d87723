// SPDX-License-Identifier: MIT
// The rewriter and the scan on streams that fail part-way, made with
// glibc's fopencookie.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "patch/rewriter.h"
#include "patch/routines/routines.h"
#include "tests/test_support.h"

namespace quendel {
namespace {

using test::Bytes;
using test::concat;
using test::File;
using test::file_holding;
using test::filler;

// Written out in the test support, not taken from the program's constants.
const Bytes kSig = test::signature();

// A stream that gives or takes `limit` bytes and then fails with EIO.
struct FailAfter {
    // For a read stream the bytes handed out; for a write stream the bytes written so far.
    Bytes data;
    std::size_t limit;
    // Counts bytes passed in either direction; once it reaches `limit`, every further call fails.
    std::size_t done = 0;
};

// `state` is used through the cookie by every read and write, so it must outlive the returned
// stream.
File failing_stream(FailAfter& state, const char* mode) {
    cookie_io_functions_t io{};
    io.read = [](void* cookie, char* buf, std::size_t size) -> ssize_t {
        auto& s = *static_cast<FailAfter*>(cookie);
        if (s.done >= s.limit) {
            errno = EIO;
            return -1;
        }
        // With limit 1024, a first request of 4096 bytes gets 1024 and the next call fails; at the
        // end of `data` n is 0, which stdio takes as end of file.
        const std::size_t n = std::min({size, s.limit - s.done, s.data.size() - s.done});
        std::memcpy(buf, s.data.data() + s.done, n);
        s.done += n;
        return static_cast<ssize_t>(n);
    };
    io.write = [](void* cookie, const char* buf, std::size_t size) -> ssize_t {
        auto& s = *static_cast<FailAfter*>(cookie);
        if (s.done >= s.limit) {
            errno = ENOSPC;
            return -1;
        }
        // Writes are cut at `limit`, so a short count reaches stdio before the call that fails
        // with ENOSPC.
        const std::size_t n = std::min(size, s.limit - s.done);
        s.data.insert(s.data.end(), buf, buf + n);
        s.done += n;
        return static_cast<ssize_t>(n);
    };
    return File(fopencookie(&state, mode, io));
}

// The routine at 600 ends at 621, inside the second 512-byte block, and the stream fails at byte
// 1024.
TEST(RewriterStreamErrors, LocatingReadsNoFurtherThanTheBlockHoldingTheRoutine) {
    // Any read past the second block fails, so finding the routine must not need it.
    FailAfter source{concat({filler(600), kSig, filler(5000)}), 1024};
    File in = failing_stream(source, "r");
    RewriteOptions options;
    options.block_size = 512;
    const RewriteResult located = locate_routine(in.get(), options);
    EXPECT_EQ(located.outcome, PatchOutcome::Patched);
    EXPECT_EQ(located.hit.offset, 600u);
}

// The signature spans bytes 1000 to 1021: a limit of 10 fails before it, 5000 after it, and both
// must give ReadError.
TEST(RewriterStreamErrors, ReadErrorEndsTheCopyAndIsNeverPatched) {
    // Fails before the signature, and after it (the rest of the image would be lost).
    for (std::size_t limit : {std::size_t{10}, std::size_t{5000}}) {
        FailAfter source{concat({filler(1000), kSig, filler(10000)}), limit};
        File in = failing_stream(source, "r"), out(test::temporary_stream());
        RewriteOptions options;
        options.block_size = 512;
        EXPECT_EQ(rewrite_image(in.get(), out.get(), kReplacementInitial, options).outcome, PatchOutcome::ReadError)
            << limit;
    }
    // Default options here, with the failure long before the signature.
    FailAfter source{concat({filler(1000), kSig}), 10};
    File in = failing_stream(source, "r");
    EXPECT_EQ(locate_routine(in.get()).outcome, PatchOutcome::ReadError);
}

TEST(RewriterStreamErrors, WriteErrorIsReported) {
    // A limit of 0 fails on the first write, 1010 partway through the routine and 9000 in the
    // bytes after it.
    for (std::size_t limit : {std::size_t{0}, std::size_t{1010}, std::size_t{9000}}) {
        FailAfter sink{{}, limit};
        File in = file_holding(concat({filler(1000), kSig, filler(20000)}));
        File out = failing_stream(sink, "w");
        // Unbuffered, every fwrite reaches the cookie's write at once, so the failure shows at the
        // call that caused it rather than at a later flush.
        std::setvbuf(out.get(), nullptr, _IONBF, 0);
        EXPECT_EQ(rewrite_image(in.get(), out.get(), kReplacementInitial).outcome, PatchOutcome::WriteError) << limit;
    }
}

TEST(ScanImageStreamErrors, ReportsReadError) {
    // The read fails partway: after 3000 of the 10000 bytes.
    FailAfter source{filler(10000), 3000};
    File in = failing_stream(source, "r");
    EXPECT_TRUE(scan_image(in.get(), 1024).read_error);
}

}  // namespace
}  // namespace quendel
