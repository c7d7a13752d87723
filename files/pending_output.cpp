// SPDX-License-Identifier: MIT
#include "files/pending_output.h"

namespace quendel {

// The final flush and close can reveal a failed write of their own.
Done PendingOutput::close(const std::string& target) {
    std::FILE* file = temp_.file;
    Done done;
    if (std::fflush(file) != 0 || std::ferror(file)) done = failure(files_.stream_error());
    if (done) done = files_.name_temp(temp_, target);
    temp_.file = nullptr;
    if (std::fclose(file) != 0 && done) done = failure(files_.stream_error());
    return done;
}

void PendingOutput::discard() {
    if (temp_.file != nullptr) std::fclose(temp_.file);
    temp_.file = nullptr;
    if (!temp_.path.empty()) files_.remove(temp_);
    temp_ = {};
}

}  // namespace quendel
