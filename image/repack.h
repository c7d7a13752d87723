// SPDX-License-Identifier: MIT
#pragma once
// Patching the routine where a BIOS keeps it: inside a module's unpacked
// data. The module is packed again by its own method, its header made right,
// the rest of its chain moved up or down, and the new image checked from its
// bytes alone before anyone may write it.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/cancel.h"
#include "image/image_analysis.h"
#include "patch/routines/routines.h"

namespace quendel {

enum class RepackStatus {
    Repacked,
    Unsupported,  ///< a method Quendel does not pack
    DoesNotFit,   ///< the chain would grow over bytes that are not free (0xFF), or over a sum
    Refused,      ///< the routine lies where it cannot be patched safely
    Mismatch,     ///< the new image did not check out: a fault of Quendel's, so nothing is written
    Cancelled,
};

/// A byte written anew so that a check the image carries still holds.
struct MendedByte {
    std::string what;  ///< "the sum byte of module \"x\"", an image sum's title
    std::size_t offset = 0;
    std::uint8_t before = 0;
    std::uint8_t after = 0;
};

/// Where --repack patches the routine.
enum class RepackTarget {
    Raw,       ///< the raw bytes, outside every module
    Module,    ///< inside module `module`'s unpacked data
    NotFound,  ///< nowhere
    Refused,   ///< only where patching would break a module; `problem` says why
};

struct RepackChoice {
    RepackTarget target = RepackTarget::NotFound;
    std::size_t module = 0;
    std::string problem;
};

/// What the new image differs in, for the report.
struct RepackSummary {
    bool in_module = false;  ///< else the raw bytes were patched at hit.offset
    std::size_t module = 0;  ///< index in the layout
    std::string name;
    std::string method;
    std::size_t header_offset = 0;
    RoutineHit hit;  ///< in the unpacked data, or in the image when not in_module
    std::size_t packed_before = 0;
    std::size_t packed_after = 0;
    std::size_t moved = 0;       ///< later modules of the chain that moved
    long long shift = 0;         ///< by how many bytes
    std::size_t span_start = 0;  ///< bytes [span_start, span_end) may differ
    std::size_t span_end = 0;
    bool unknown_trailer = false;  ///< the byte after the module's closing 0 is not its sum
    std::size_t trailer_offset = 0;
    std::uint8_t trailer_value = 0;
    std::uint8_t trailer_sum = 0;    ///< what the module summed to
    std::vector<MendedByte> mended;  ///< in the order they were made right
};

struct RepackResult {
    RepackStatus status = RepackStatus::Mismatch;
    std::vector<std::uint8_t> image;
    RepackSummary summary;
    std::string problem;  ///< what did not fit or check out
};

/// Where --repack patches the routine in the analysed image: the first raw
/// one when it lies outside every module; else inside the first module that
/// holds it (a stored module holding the raw one is stored again). A raw
/// routine inside a module's header or packed bytes is never patched there.
RepackChoice choose_repack(const ImageAnalysis& analysis);

/// `data` with the routine `choice` names replaced by `replacement`, every
/// sum the image kept made right again, checked from the new bytes alone.
RepackResult repack_image(const std::uint8_t* data, std::size_t size, const ImageAnalysis& analysis,
                          const RepackChoice& choice, const Routine& replacement, const Cancel& cancel = {});

/// What --repack writes: the routine choose_repack picks replaced by
/// `replacement`, as repack_image makes it; nullopt when the image holds none.
std::optional<RepackResult> repack_routine(const std::uint8_t* data, std::size_t size, const ImageAnalysis& analysis,
                                           const Routine& replacement, const Cancel& cancel = {});

/// Takes each result as it is made, with the index of its replacement: only
/// one new image is held at a time.
using RepackEach = std::function<void(std::size_t index, RepackResult result)>;

/// repack_image for each of `replacements`, in their order, the module packed
/// once for all of them: what --check says of a divider is what --repack writes.
void repack_each(const std::uint8_t* data, std::size_t size, const ImageAnalysis& analysis, const RepackChoice& choice,
                 const std::vector<Routine>& replacements, const RepackEach& each, const Cancel& cancel = {});

/// `data` with the routine inside module `index` (which must hold one,
/// unpacked Good, its data kept) replaced by `replacement`.
RepackResult repack_module(const std::uint8_t* data, std::size_t size, const ImageAnalysis& analysis, std::size_t index,
                           const Routine& replacement, const Cancel& cancel = {});
void repack_module_each(const std::uint8_t* data, std::size_t size, const ImageAnalysis& analysis, std::size_t index,
                        const std::vector<Routine>& replacements, const RepackEach& each, const Cancel& cancel = {});

}  // namespace quendel
