// SPDX-License-Identifier: MIT
#pragma once
// Patching the routine where a BIOS keeps it: inside a module's unpacked
// data. The module is packed again by its own method, its header made right,
// the rest of its chain moved up or down, and the new image checked from its
// bytes alone before anyone may write it.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "patch/image_analysis.h"
#include "patch/patch_data.h"

namespace quendel {

enum class RepackStatus {
    Repacked,
    Unsupported,  ///< a method Quendel does not pack
    DoesNotFit,   ///< the chain would grow over bytes that are not free (0xFF)
    Mismatch,     ///< the new image did not check out: a fault of Quendel's, so nothing is written
    Cancelled,
};

/// What the new image differs in, for the report.
struct RepackSummary {
    std::size_t module = 0;  ///< index in the layout
    std::string name;
    std::string method;
    std::size_t header_offset = 0;
    RoutineHit hit;  ///< in the unpacked data
    std::size_t packed_before = 0;
    std::size_t packed_after = 0;
    std::size_t moved = 0;       ///< later modules of the chain that moved
    long long shift = 0;         ///< by how many bytes
    std::size_t span_start = 0;  ///< bytes [span_start, span_end) may differ
    std::size_t span_end = 0;
    bool unknown_trailer = false;  ///< the byte after the module's archive is not its sum
    std::uint8_t trailer_value = 0;
    bool checksum_found = false;
    std::size_t checksum_offset = 0;
    std::uint8_t checksum_before = 0;
    std::uint8_t checksum_after = 0;
};

struct RepackResult {
    RepackStatus status = RepackStatus::Mismatch;
    std::vector<std::uint8_t> image;
    RepackSummary summary;
    std::string problem;  ///< what did not fit or check out
};

/// `data` with the routine inside module `index` (which must hold one,
/// unpacked Good) replaced by `replacement`.
RepackResult repack_module(const std::uint8_t* data, std::size_t size, const ImageAnalysis& analysis, std::size_t index,
                           const Routine& replacement, const std::atomic<int>* cancel = nullptr);

/// The image's own checksum made right again in `image`, when the analysis
/// found a rule for it; returns whether it changed.
bool mend_checksum(std::vector<std::uint8_t>& image, const ImageAnalysis& analysis, std::uint8_t& before,
                   std::uint8_t& after);

}  // namespace quendel
