// SPDX-License-Identifier: MIT
#pragma once
// What the apply command's tests share: a recorder of its messages, a folder
// with an input image, and a file system that fails on request.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <new>
#include <ostream>
#include <string>
#include <vector>

#include "files/file_system.h"
#include "patch/apply.h"
#include "tests/forwarding_files.h"
#include "tests/test_support.h"

namespace quendel::test {

namespace fs = std::filesystem;

struct Message {
    std::string text;
    MessageKind kind;
    bool operator==(const Message& other) const { return text == other.text && kind == other.kind; }
};

inline std::ostream& operator<<(std::ostream& out, const Message& m) {
    return out << '"' << m.text << "\" kind " << static_cast<int>(m.kind);
}

// Runs the command the way the dialog does, recording what it reports and
// which labels it asked for.
struct Recorder {
    std::vector<Message> messages;
    std::vector<int> labels_read;
    // The dialog's list holds the table's labels, in its order.
    std::vector<std::string> list = [] {
        std::vector<std::string> labels;
        for (const DividerSetting& row : kDividerSettings) labels.push_back(row.label);
        return labels;
    }();
    // These small images are copied beside the search as large ones are; the
    // command-line tests take the default, the copy after the search.
    ApplyOptions options = [] {
        ApplyOptions beside;
        beside.copy_beside_min_size = 0;
        return beside;
    }();

    ApplyResult run(const std::string& in, const std::string& out, int index) {
        return apply_patch(
            in, out, index,
            [this](int i) {
                labels_read.push_back(i);
                return list.at(static_cast<std::size_t>(i));
            },
            [this](const std::string& text, MessageKind kind) {
                messages.push_back({text, kind});
            },
            options);
    }
};

inline std::vector<Message> only(const std::string& text, MessageKind kind) {
    return {{text, kind}};
}

inline const Bytes kImage = concat({filler(4000, 5), signature(), filler(3000, 6)});

class ApplyFiles : public ::testing::Test {
protected:
    TempDir dir;
    std::string in = dir.file("in.bin");
    std::string out = dir.file("out.bin");
    Recorder recorder;
    void SetUp() override { write_file(in, kImage); }
    void expect_only(const Message& message) { EXPECT_EQ(recorder.messages, std::vector<Message>{message}); }
};

// The system's file operations with one of them made to fail, the way a full
// disk, a failing drive or another program would.
enum class Fault {
    CreateTemp,
    CopyRead,
    CopyWrite,
    OutOfMemory,
    ReadBack,
    WriteBack,
    NameTemp,
    Rename,
    InputChanged,
    InputShrunk,
    InputWritten,
    Cancel
};

class FaultyFiles final : public ForwardingFiles {
public:
    FaultyFiles(Fault fault, std::string input) : fault_(fault), input_(std::move(input)) {
        // An image is an old file: a write now gives it another time, whatever
        // the clock's granularity.
        if (fault_ == Fault::InputWritten) {
            fs::last_write_time(input_, fs::last_write_time(input_) - std::chrono::hours(1));
        }
    }
    std::atomic<int> cancel{0};

    Done create_temp(const std::string& target, TempFile& temp) override {
        return fault_ == Fault::CreateTemp ? failure("No space left on device") : real_.create_temp(target, temp);
    }
    Done name_temp(TempFile& temp, const std::string& target) override {
        return fault_ == Fault::NameTemp ? failure("Too many links") : real_.name_temp(temp, target);
    }
    Done replace(const TempFile& temp, const std::string& target) override {
        return fault_ == Fault::Rename ? failure("Permission denied") : real_.replace(temp, target);
    }
    CopyResult copy(const std::string& name, std::FILE* from, std::FILE* to, std::uint64_t size,
                    const std::atomic<bool>& stop, std::atomic<std::uint64_t>& copied) override {
        switch (fault_) {
            case Fault::InputShrunk:
                fs::resize_file(input_, 4100);
                break;
            case Fault::InputWritten: {
                // Another program writes into the image, past the routine, while it is copied.
                std::fstream image(input_, std::ios::in | std::ios::out | std::ios::binary);
                image.seekp(6000);
                image.put('\x5a');
                break;
            }
            case Fault::Cancel:
                cancel = SIGINT;
                break;
            default:
                break;
        }
        const CopyResult result = real_.copy(name, from, to, size, stop, copied);
        if (fault_ == Fault::InputChanged) {
            // Another program rewrote the routine's bytes between the search and the copy.
            const Bytes other(22, 0);
            real_.write_at(to, 4000, other.data(), other.size());
        }
        if (fault_ == Fault::OutOfMemory) throw std::bad_alloc();
        if (fault_ == Fault::CopyRead) return {CopyOutcome::ReadFailed, "Input/output error"};
        if (fault_ == Fault::CopyWrite) return {CopyOutcome::WriteFailed, "No space left on device"};
        return result;
    }
    Done read_at(std::FILE* file, std::uint64_t offset, void* data, std::size_t size) override {
        return fault_ == Fault::ReadBack ? failure("Input/output error") : real_.read_at(file, offset, data, size);
    }
    Done write_at(std::FILE* file, std::uint64_t offset, const void* data, std::size_t size) override {
        return fault_ == Fault::WriteBack ? failure("No space left on device")
                                          : real_.write_at(file, offset, data, size);
    }

private:
    Fault fault_;
    std::string input_;
};

// What is at the output name before the run: each must be exactly as it was
// after any failure, and nothing may be left beside it.
enum class OutputKind { Missing, File, HardLinked, Symlinked, Dangling };
inline const char* kind_name(OutputKind kind) {
    switch (kind) {
        case OutputKind::Missing:
            return "Missing";
        case OutputKind::File:
            return "File";
        case OutputKind::HardLinked:
            return "HardLinked";
        case OutputKind::Symlinked:
            return "Symlinked";
        case OutputKind::Dangling:
            return "Dangling";
    }
    return "Unknown";
}
inline void PrintTo(OutputKind kind, std::ostream* out) {
    *out << kind_name(kind);
}
/// The kinds this system has: symbolic links need privileges on Windows.
std::vector<OutputKind> output_kinds();
/// The permission bits a new output file gets.
std::filesystem::perms new_file_perms();

inline std::string prepare_output(const TempDir& dir, OutputKind kind) {
    const std::string out = dir.file("out/out.bin");
    fs::create_directory(dir.file("out"));
    switch (kind) {
        case OutputKind::Missing:
            break;
        case OutputKind::File:
            write_file(out, filler(100, 1));
            fs::permissions(out, fs::perms(0640));
            break;
        case OutputKind::HardLinked:
            write_file(out, filler(100, 2));
            fs::create_hard_link(out, dir.file("out/other-name.bin"));
            break;
        case OutputKind::Symlinked:
            write_file(dir.file("out/target.bin"), filler(100, 3));
            fs::create_symlink("target.bin", dir.file("out/middle.bin"));
            fs::create_symlink("middle.bin", out);
            break;
        case OutputKind::Dangling:
            fs::create_symlink("absent.bin", out);
            break;
    }
    return out;
}

}  // namespace quendel::test
