// SPDX-License-Identifier: MIT
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tests/test_support.h"

namespace quendel::test {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quendel-test-XXXXXX").string();
    // mkdtemp fills in the six X's in place, so `pattern` then holds the created folder's name.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

File temporary_stream() {
    // tmpfile's stream is read-write and binary, and its file is removed when the stream closes.
    File file(std::tmpfile());
    if (!file) throw std::runtime_error("tmpfile failed");
    return file;
}

std::vector<OtherName> other_names_of_input(const TempDir& dir) {
    namespace fs = std::filesystem;
    // The input must already exist as dir/in.bin, or making the hard link throws.
    fs::create_hard_link(dir.file("in.bin"), dir.file("hard.bin"));
    fs::create_symlink(dir.file("in.bin"), dir.file("soft.bin"));
    fs::create_directory(dir.file("sub"));
    return {
        {"hard link", dir.file("hard.bin")},
        {"symbolic link", dir.file("soft.bin")},
        {"relative against absolute", "in.bin"},
        {"dot component", "./in.bin"},
        {"dot-dot component", dir.file("sub") + "/../in.bin"},
        {"absolute with a dot", dir.path().string() + "/./in.bin"},
    };
}

// Single quotes keep every character literal; each quote inside becomes '\'' (end quoting, an
// escaped quote, begin again), so it's becomes 'it'\''s'.
std::string shell_quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

CommandResult run_command(const std::string& command) {
    TempDir dir;
    const std::string out = dir.file("out"), err = dir.file("err");
    const int raw =
        std::system(("{ " + command + "\n} >" + shell_quoted(out) + " 2>" + shell_quoted(err) + " </dev/null").c_str());
    CommandResult result;
    // Status stays -1 when the shell neither exited nor was killed by a signal.
    if (WIFEXITED(raw)) result.status = WEXITSTATUS(raw);
    // For example, a shell killed by signal 9 gives 137.
    if (WIFSIGNALED(raw)) result.status = 128 + WTERMSIG(raw);
    auto text = [](const std::string& path) {
        std::ifstream in(path);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    };
    result.out = text(out);
    result.err = text(err);
    return result;
}

}  // namespace quendel::test
