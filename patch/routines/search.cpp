// SPDX-License-Identifier: MIT
#include "patch/routines/search.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace quendel {
namespace {

// A routine may straddle two blocks; keeping the last 21 bytes in front of the
// next block lets every occurrence be seen whole, in one pass.
constexpr std::size_t kCarry = kRoutineSize - 1;

// The replacement's bytes before its first index byte: long enough that a
// search for them seldom stops on a false start.
constexpr std::size_t kReplacementLead = kFirstIndexOffset;

const std::uint8_t* find_signature(const std::uint8_t* data, std::size_t size) {
    return find_bytes(data, size, kSearchSignature.data(), kRoutineSize);
}

bool is_replacement(const std::uint8_t* p) {
    for (std::size_t i = kReplacementLead; i < kRoutineSize; ++i) {
        if (i != kFirstIndexOffset && i != kSecondIndexOffset && p[i] != kReplacementInitial[i]) return false;
    }
    return true;
}

// Our routine with any index bytes: a BIOS patched before, perhaps with another divider.
const std::uint8_t* find_replacement(const std::uint8_t* data, std::size_t size) {
    const std::uint8_t* end = data + size;
    for (const std::uint8_t* p = data; end - p >= static_cast<std::ptrdiff_t>(kRoutineSize); ++p) {
        p = find_bytes(p, static_cast<std::size_t>(end - p), kReplacementInitial.data(), kReplacementLead);
        if (p == nullptr || end - p < static_cast<std::ptrdiff_t>(kRoutineSize)) return nullptr;
        if (is_replacement(p)) return p;
    }
    return nullptr;
}

// The first routine a patch rewrites: a replacement only counts ahead of the
// first signature, so an earlier patch is re-targeted instead of a later copy
// of the search routine being patched as well.
const std::uint8_t* find_first_routine(const std::uint8_t* data, std::size_t size, bool& repatch) {
    const std::uint8_t* signature = find_signature(data, size);
    const std::size_t before = signature == nullptr ? size : static_cast<std::size_t>(signature - data) + kCarry;
    const std::uint8_t* replacement = find_replacement(data, before);
    repatch = replacement != nullptr;
    return repatch ? replacement : signature;
}

}  // namespace

// Skips ahead on mismatches, so data rich in 2E bytes (the signature's first)
// does not stop the search at every one of them. glibc's memmem does that at
// several times the speed of the standard library's Horspool search.
const std::uint8_t* find_bytes(const std::uint8_t* data, std::size_t size, const std::uint8_t* needle,
                               std::size_t length) {
    if (size < length) return nullptr;  // also keeps an empty buffer's null pointer from memmem
#if defined(__GLIBC__)
    return static_cast<const std::uint8_t*>(::memmem(data, size, needle, length));
#else
    const std::uint8_t* hit =
        std::search(data, data + size, std::boyer_moore_horspool_searcher(needle, needle + length));
    return hit == data + size ? nullptr : hit;
#endif
}

bool find_routine(const std::uint8_t* data, std::size_t size, RoutineHit& hit) {
    if (size < kRoutineSize) return false;  // an empty module has no bytes to search, not even an address
    bool repatch = false;
    const std::uint8_t* found = find_first_routine(data, size, repatch);
    if (found != nullptr) {
        hit = {static_cast<std::uint64_t>(found - data), repatch, found[kFirstIndexOffset], found[kSecondIndexOffset]};
    }
    return found != nullptr;
}

std::vector<RoutineHit> find_all_routines(const std::uint8_t* data, std::size_t size) {
    std::vector<RoutineHit> hits;
    RoutineHit hit;
    for (std::size_t from = 0; from < size && find_routine(data + from, size - from, hit); ++from) {
        hit.offset += from;
        hits.push_back(hit);
        from = static_cast<std::size_t>(hit.offset);
    }
    return hits;
}

RoutineWindow::RoutineWindow(std::FILE* input, std::size_t block)
    : input_(input), block_(std::max<std::size_t>(block, 1)) {
    bytes_.resize(kCarry + block_);
}

bool RoutineWindow::next() {
    const std::size_t got = std::fread(bytes_.data() + held_, 1, block_, input_);
    failed_ = got < block_ && std::ferror(input_);
    size_ = held_ + got;
    return got > 0 && !failed_;
}

void RoutineWindow::carry() {
    const std::size_t keep = std::min(size_, kCarry);
    std::memmove(bytes_.data(), bytes_.data() + size_ - keep, keep);
    base_ += size_ - keep;
    held_ = keep;
    size_ = keep;
}

std::size_t RoutineWindow::settled() const {
    return size_ - std::min(size_, kCarry);
}

ImageScan scan_image(std::FILE* input, std::size_t block_size, std::vector<std::uint8_t>* keep,
                     std::size_t keep_limit) {
    RoutineWindow window(input, block_size);
    ImageScan scan;
    if (keep != nullptr) keep->clear();
    while (window.next()) {
        const std::uint64_t before = scan.size;
        scan.size = window.base() + window.size();
        if (keep != nullptr && scan.size <= keep_limit) {
            keep->insert(keep->end(), window.data() + (before - window.base()), window.data() + window.size());
        } else if (keep != nullptr) {
            keep->clear();
            keep->shrink_to_fit();
            keep = nullptr;
        }
        // A whole routine never fits in the 21 carried bytes, so no occurrence
        // is seen in two windows.
        std::size_t pos = 0;
        while (const std::uint8_t* hit = find_signature(window.data() + pos, window.size() - pos)) {
            const std::size_t at = static_cast<std::size_t>(hit - window.data());
            if (scan.signature_count++ == 0) scan.first_signature = window.base() + at;
            pos = at + 1;
        }
        if (!scan.has_replacement) {
            if (const std::uint8_t* hit = find_replacement(window.data(), window.size())) {
                scan.has_replacement = true;
                scan.first_replacement = window.base() + static_cast<std::uint64_t>(hit - window.data());
                scan.first_index = hit[kFirstIndexOffset];
                scan.second_index = hit[kSecondIndexOffset];
            }
        }
        window.carry();
    }
    scan.read_error = window.failed();
    return scan;
}

}  // namespace quendel
