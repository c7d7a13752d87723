// SPDX-License-Identifier: MIT
#include "tests/test_support.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace quendel::test {

// Written out here, not taken from patch/routines/routines.h, so that a wrong byte there
// fails the tests that patch with them.
Bytes signature() {
    // The search routine, 22 bytes; its first byte is 0x2E, which filler() never produces.
    return {0x2E, 0x80, 0x3D, 0xFF, 0x74, 0x0A, 0x2E, 0x3A, 0x05, 0x74, 0x0B,
            0x83, 0xC7, 0x30, 0xEB, 0xF0, 0xB0, 0xEE, 0xE6, 0x80, 0xEB, 0xFE};
}

Bytes replacement_with(std::uint8_t first_index, std::uint8_t second_index) {
    // A template whose bytes 9 and 14 are filled in below; bytes 10 and 15 stay zero.
    Bytes routine = {0x3C, 0x07, 0x74, 0x04, 0xA8, 0x01, 0x75, 0x05, 0xB9, 0x00, 0x00,
                     0xEB, 0x03, 0xB9, 0x00, 0x00, 0x83, 0xC7, 0x30, 0xE2, 0xFB, 0x90};
    routine[9] = first_index;    // mov cx, A
    routine[14] = second_index;  // mov cx, B
    return routine;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    // Parts are joined in the order given, so concat({a, kSig}) puts the signature at a.size().
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Equal size and seed give equal bytes, so a test can rebuild the filler it put into an image and
// compare.
Bytes filler(std::size_t size, std::uint8_t seed) {
    Bytes bytes(size);
    std::uint32_t state = seed;
    for (auto& byte : bytes) {
        // One step of a linear congruential generator mod 2^32; the top 8 bits make the byte.
        state = state * 1664525u + 1013904223u;
        byte = static_cast<std::uint8_t>(state >> 24);
        // Keeps 0x2E out, so filler can neither begin nor continue a signature by chance.
        if (byte == 0x2E) byte = 0x2F;
    }
    return bytes;
}

TempDir::~TempDir() {
    // The error_code overload reports failure instead of throwing, so the destructor never throws.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

File file_holding(const Bytes& bytes) {
    File file = temporary_stream();
    // Empty input writes nothing, leaving an empty stream.
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file.get());
    // Leaves the stream at its start, ready for the code under test to read.
    std::rewind(file.get());
    return file;
}

Bytes contents(std::FILE* file) {
    // Flushes pending writes first, so a stream just written returns everything written to it.
    std::fflush(file);
    std::rewind(file);
    Bytes bytes;
    int c;
    while ((c = std::fgetc(file)) != EOF) bytes.push_back(static_cast<std::uint8_t>(c));
    return bytes;
}

void write_file(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Checked after writing, so a failed open and a failed write both throw.
    if (!out) throw std::runtime_error("cannot write " + path);
}

Bytes read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Equal bytes always give equal text; the size comes first, so images of different lengths read as
// different at once.
std::string digest(const Bytes& bytes) {
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (std::uint8_t byte : bytes) hash = (hash ^ byte) * 1099511628211ull;
    char text[64];
    std::snprintf(text, sizeof text, "%zu bytes, hash %016llx", bytes.size(), static_cast<unsigned long long>(hash));
    return text;
}

std::map<std::string, std::string> snapshot(const std::string& folder) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> entries;
    // Keys are paths relative to `folder`, so snapshots of two folders with the same contents
    // compare equal.
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const fs::path& path = entry.path();
        // symlink_status does not follow links, so a link is recorded by its target text, not by
        // what it points at.
        const auto status = fs::symlink_status(path);
        std::string what = std::to_string(static_cast<int>(status.permissions())) + " ";
        if (fs::is_symlink(status)) {
            what += "link " + fs::read_symlink(path).string();
        } else if (fs::is_regular_file(status)) {
            what += "file " + digest(read_file(path.string()));
        } else {
            what += "other";
        }
        entries[path.lexically_relative(folder).string()] = what;
    }
    return entries;
}

// Every look runs watch_; only the at-th wakes the raiser and then waits until the flag is up, so
// the checker sees the flag right after that look.
CancelPartway::CancelPartway(int at) {
    // Spins, not locks: Windows builds have no std::mutex, and each wait is short.
    watch_ = [this, at] {
        // fetch_add returns the old count, so + 1 numbers the looks from one.
        if (looks_.fetch_add(1) + 1 != at) return;
        wake_ = true;
        while (flag_ == 0) {
        }
    };
    raiser_.start([this] {
        // Spins until the at-th look, or the destructor, sets wake_.
        while (!wake_) {
        }
        flag_ = 1;
    });
}

CancelPartway::~CancelPartway() {
    // A run that never got that far still lets the raiser end.
    wake_ = true;
}

}  // namespace quendel::test
