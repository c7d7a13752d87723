// SPDX-License-Identifier: MIT
#pragma once

#include <cstdio>
#include <string>

#include "files/file_system.h"

namespace quendel {

/// The image being written beside the output's final name: removed unless it
/// was renamed into place.
class PendingOutput {
public:
    explicit PendingOutput(FileSystem& files) : files_(files) {}
    ~PendingOutput() { discard(); }
    PendingOutput(const PendingOutput&) = delete;
    PendingOutput& operator=(const PendingOutput&) = delete;

    void open(const TempFile& temp) { temp_ = temp; }
    std::FILE* file() const { return temp_.file; }
    const std::string& path() const { return temp_.path; }
    const TempFile& temp() const { return temp_; }
    /// Names the file beside `target` and closes it; fails when a write
    /// failed on the way or the name could not be given.
    Done close(const std::string& target);
    /// After the rename: nothing is left to remove.
    void committed() { temp_ = {}; }
    void discard();

private:
    FileSystem& files_;
    TempFile temp_;
};

}  // namespace quendel
