// SPDX-License-Identifier: MIT
#include "patch/copy_beside.h"

#include <atomic>
#include <cerrno>
#include <exception>

#include "base/worker.h"

namespace quendel {

SearchedCopy search_and_copy(FileSystem& files, const std::string& name, std::FILE* input, std::FILE* output,
                             std::uint64_t size, bool beside, Cancel cancel,
                             const std::function<RewriteResult()>& search, std::atomic<std::uint64_t>& copied) {
    std::atomic<bool> stop{false};
    SearchedCopy result;
    std::exception_ptr thrown;
    auto copy = [&] {
        try {
            result.copy = files.copy(name, input, output, size, stop, copied);
        } catch (...) {
            thrown = std::current_exception();
        }
    };
    Worker copying;
    const bool started = beside && copying.start(copy);
    errno = 0;
    result.found = search();
    const bool found = result.found.outcome == PatchOutcome::Patched;
    // The search's reason, from this thread's errno: the copy keeps its own.
    if (!found) {
        result.found.reason = files.stream_error();
        stop = true;
    }
    if (started) {
        // Ctrl-C reaches the copy through here: the signal's flag is this thread's to read.
        while (!copying.wait_for(20)) {
            if (cancel.raised()) stop = true;
        }
    } else if (found) {
        copy();
    }
    if (thrown) std::rethrow_exception(thrown);
    return result;
}

}  // namespace quendel
