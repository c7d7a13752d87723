// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/cancel.h"
#include "base/worker.h"

namespace quendel::test {

using Bytes = std::vector<std::uint8_t>;

/// The routine the patch looks for.
Bytes signature();
/// The routine it writes instead, with these two table indexes ("1/2" is 6, 5).
Bytes replacement_with(std::uint8_t first_index, std::uint8_t second_index);
Bytes concat(std::initializer_list<Bytes> parts);
/// `size` bytes of deterministic filler that holds no 2E byte.
Bytes filler(std::size_t size, std::uint8_t seed = 1);

/// A fresh folder under the system's temporary folder, removed with its contents.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;
/// A new read-write binary stream on a file of its own, gone when closed.
File temporary_stream();
/// Such a stream holding `bytes`, positioned at its start.
File file_holding(const Bytes& bytes);
/// Everything in `file`, read from its start.
Bytes contents(std::FILE* file);

void write_file(const std::string& path, const Bytes& bytes);
Bytes read_file(const std::string& path);

/// A name that reaches `dir/in.bin` without being that text.
struct OtherName {
    std::string what;
    std::string name;
};
/// Makes a hard link (and a symbolic link where the system has them) and a
/// folder in `dir` and returns them with the system's other spellings, some
/// relative, which assume the current folder is `dir`.
std::vector<OtherName> other_names_of_input(const TempDir& dir);

/// Size and hash of `bytes`: short enough to print when two differ.
std::string digest(const Bytes& bytes);

/// Every entry under `folder` with its kind, permission bits and contents or
/// link target: two snapshots differ when anything there changed or was left behind.
std::map<std::string, std::string> snapshot(const std::string& folder);

struct CommandResult {
    int status = -1;  ///< exit status, or 128 + signal
    std::string out;
    std::string err;
};
/// Runs `command` through the shell (cmd.exe on Windows), capturing both output
/// streams byte for byte; redirections inside `command` win, and its standard
/// input is otherwise empty.
CommandResult run_command(const std::string& command);
/// `text` quoted as one word for that shell.
std::string shell_quoted(const std::string& text);

/// A cancel flag that another thread raises at the `at`-th look of whatever
/// checks it, which waits at that look until it is raised: partway through
/// by construction, however fast or loaded the machine.
class CancelPartway {
public:
    explicit CancelPartway(int at);
    ~CancelPartway();
    CancelPartway(const CancelPartway&) = delete;
    CancelPartway& operator=(const CancelPartway&) = delete;

    Cancel cancel() const { return {&flag_, &watch_}; }
    const std::atomic<int>* flag() const { return &flag_; }
    /// How often the flag was looked at.
    int looks() const { return looks_; }
    bool raised() const { return flag_ != 0; }

private:
    std::atomic<int> flag_{0};
    std::atomic<int> looks_{0};
    std::atomic<bool> wake_{false};
    std::function<void()> watch_;
    Worker raiser_;
};

}  // namespace quendel::test
