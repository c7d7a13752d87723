// SPDX-License-Identifier: MIT
#include "patch/pending_output.h"

namespace quendel {

// The final flush and close can reveal a failed write of their own.
bool PendingOutput::close(const std::string& target) {
    std::FILE* file = temp_.file;
    bool ok = std::fflush(file) == 0 && !std::ferror(file);
    if (!ok) files_.stream_failed();
    ok = ok && files_.name_temp(temp_, target);
    temp_.file = nullptr;
    if (std::fclose(file) != 0 && ok) {
        files_.stream_failed();
        ok = false;
    }
    return ok;
}

void PendingOutput::discard() {
    if (temp_.file != nullptr) std::fclose(temp_.file);
    temp_.file = nullptr;
    if (!temp_.path.empty()) files_.remove(temp_);
    temp_ = {};
}

}  // namespace quendel
