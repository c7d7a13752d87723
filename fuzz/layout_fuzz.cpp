// SPDX-License-Identifier: MIT
// The LHA header walk, the patch's checks and --repack on any bytes. None may
// read outside the image (the sanitizers trap), run on without end, or report
// a module that breaks the walk's own rules; the checks after a patch must be
// those of the patched bytes, computed here the plain way, and an image
// --repack makes must read back as patched.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "image/image_analysis.h"
#include "image/image_checks.h"
#include "image/lha.h"
#include "image/repack.h"
#include "image/report_text.h"
#include "patch/routines/routines.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void require(bool condition) {
    if (!condition) __builtin_trap();
}

// Mends the 8-bit sum of every place shaped like a level 0 or 1 header, so
// the fuzzer reaches past the sum check without having to solve it.
void mend_header_sums(Bytes& image) {
    for (std::size_t p = 0; p + 22 <= image.size(); ++p) {
        if (image[p + 2] != '-' || image[p + 3] != 'l' || image[p + 4] != 'h' || image[p + 6] != '-' ||
            image[p + 20] > 1 || p + 2 + image[p] > image.size()) {
            continue;
        }
        std::uint8_t sum = 0;
        for (std::size_t at = p + 2; at < p + 2 + image[p]; ++at) sum = static_cast<std::uint8_t>(sum + image[at]);
        image[p + 1] = sum;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const std::uint8_t flags = data[0];
    const std::size_t pick = static_cast<std::size_t>(data[1]) << 8 | data[2];
    Bytes image(data + 3, data + size);
    if ((flags & 1) != 0) mend_header_sums(image);
    const quendel::ImageView view{image.data(), image.size()};

    const quendel::LhaLayout layout = quendel::find_lha_modules(view);
    require(layout.recognised || !layout.problem.empty());
    std::size_t previous_end = 0;
    for (const quendel::LhaModule& module : layout.modules) {
        require(module.offset >= previous_end && module.offset < module.data_offset &&
                module.data_offset <= module.end && module.end <= image.size());
        quendel::LhaModule again;
        require(quendel::read_lha_module(view, module.offset, again) && again.end == module.end &&
                again.data_offset == module.data_offset && again.crc == module.crc);
        previous_end = module.end;
    }
    for (const quendel::DamagedHeader& damaged : layout.damaged) {
        require(damaged.offset < image.size() && damaged.claimed_end <= image.size());
    }

    // Every module unpacked, within its budget, and the chains built from them.
    const quendel::ImageAnalysis analysis = quendel::analyse_image(image.data(), image.size());
    require(analysis.contents.size() == layout.modules.size() && analysis.trailers.size() == layout.modules.size());
    for (const quendel::LhaChain& chain : analysis.chains)
        require(chain.start < chain.end && chain.end <= image.size());

    if (image.size() < quendel::kRoutineSize) return 0;
    const std::size_t offset = pick % (image.size() - quendel::kRoutineSize + 1);
    const quendel::Routine written =
        quendel::replacement_routine(quendel::kDividerSettings[(flags >> 1) % quendel::kDividerSettings.size()]);
    const quendel::PatchChecks checks = quendel::check_patch(image.data(), image.size(), layout, offset, written);
    Bytes patched = image;
    std::copy(written.begin(), written.end(), patched.begin() + static_cast<std::ptrdiff_t>(offset));
    require(checks.sum_before == quendel::byte_sum(image.data(), image.size()));
    require(checks.sum_after == quendel::byte_sum(patched.data(), patched.size()));
    require(checks.changes == (patched != image));
    if (checks.module != nullptr) {
        require(offset < checks.module->end && offset + quendel::kRoutineSize > checks.module->offset);
        quendel::LhaModule after;
        const quendel::ImageView patched_view{patched.data(), patched.size()};
        require(checks.after.header_good == quendel::read_lha_module(patched_view, checks.module->offset, after));
        if (checks.module->stored() && checks.after.header_good) {
            require(checks.after.crc_value == quendel::lha_crc16(patched_view, after.data_offset, after.end));
        }
    }
    require(quendel::patch_warnings(checks).empty() || checks.changes);
    require(!quendel::describe_region(layout, checks, offset).empty() && !quendel::describe_after(checks).empty());

    // --repack: an image made is one that says, read again from its bytes,
    // that the chosen routine is now the replacement, every module where it was.
    const quendel::RepackChoice choice = quendel::choose_repack(analysis);
    const quendel::RepackResult repacked = quendel::repack_image(image.data(), image.size(), analysis, choice, written);
    require((repacked.status == quendel::RepackStatus::Repacked) == !repacked.image.empty());
    if (repacked.status != quendel::RepackStatus::Repacked) return 0;
    require(repacked.image.size() == image.size());
    const quendel::ImageAnalysis after = quendel::analyse_image(repacked.image.data(), repacked.image.size());
    require(after.layout.modules.size() == analysis.layout.modules.size());
    const quendel::RepackSummary& summary = repacked.summary;
    if (summary.in_module) {
        const quendel::ModuleContents& contents = after.contents[summary.module];
        require(contents.state == quendel::UnpackState::Good);
        const bool replaced =
            std::any_of(contents.hits.begin(), contents.hits.end(), [&](const quendel::RoutineHit& hit) {
                return hit.offset == summary.hit.offset && hit.repatch &&
                       hit.first_index == written[quendel::kFirstIndexOffset] &&
                       hit.second_index == written[quendel::kSecondIndexOffset];
            });
        require(replaced);
    } else {
        require(std::equal(written.begin(), written.end(),
                           repacked.image.begin() + static_cast<std::ptrdiff_t>(summary.hit.offset)));
    }
    for (const quendel::ImageSum& sum : analysis.sums)
        require(quendel::sum_for(repacked.image.data(), sum) == repacked.image[sum.offset]);
    return 0;
}
