// SPDX-License-Identifier: MIT
#include "cli/image_report.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "patch/apply.h"
#include "patch/file_system.h"
#include "patch/image_checks.h"
#include "patch/lha.h"
#include "patch/messages.h"

namespace quendel {
namespace {

using messages::hex;

bool is_plain_file(FileSystem& files, const std::string& name) {
    return name != "-" && files.status(name).kind == FileKind::Regular;
}

// `name` read whole; false when it cannot be, or is larger than any BIOS.
bool read_whole(const std::string& name, std::vector<std::uint8_t>& image) {
    FileSystem& files = system_file_system();
    std::string reason;
    std::FILE* file = open_image(files, name, ApplyOptions{}, reason);
    if (file == nullptr) return false;
    const std::uint64_t size = files.status(file).size;
    bool whole = size <= kLargestCheckedImage;
    if (whole) {
        image.resize(static_cast<std::size_t>(size));
        // A file that grew since it was measured is no longer the one patched.
        whole = std::fread(image.data(), 1, image.size(), file) == image.size() && std::getc(file) == EOF;
    }
    std::fclose(file);
    return whole;
}

bool holds(const std::vector<std::uint8_t>& image, std::uint64_t offset, const Routine& routine) {
    return offset <= image.size() && image.size() - offset >= kRoutineSize &&
           std::equal(routine.begin(), routine.end(), image.begin() + static_cast<std::ptrdiff_t>(offset));
}

}  // namespace

void print_image_checks(std::ostream& out, const std::string& name, const std::vector<std::uint8_t>& image,
                        const ImageScan& scan) {
    const std::string prefix = name + ": ";
    if (image.size() != scan.size) {
        out << prefix << "image larger than " << (kLargestCheckedImage >> 20)
            << " MiB, more than any BIOS: its sum and LHA modules were not examined\n";
        return;
    }
    const std::uint8_t sum = byte_sum(image.data(), image.size());
    out << prefix << "image sum " << hex(sum, 2) << " (all bytes, modulo 256)";
    if (sum == 0 && !image.empty()) out << ": the image sums to 0, a sign that it carries a checksum of its own";
    out << '\n';
    if (!scan.patchable()) return;

    const std::size_t offset = scan.repatch() ? scan.first_replacement : scan.first_signature;
    const LhaLayout layout = find_lha_modules(ImageView{image.data(), image.size()});
    if (!layout.damaged.empty()) {
        out << prefix << layout.damaged.size() << (layout.damaged.size() == 1 ? " place" : " places")
            << " shaped like an LHA header " << (layout.damaged.size() == 1 ? "fails its" : "fail their")
            << " own check (first at " << hex(layout.damaged.front().offset)
            << "): damage, or bytes that look so by chance\n";
    }
    std::vector<std::string> warnings;                         // in order, each once
    std::map<std::string, std::vector<std::string>> dividers;  // which dividers break it
    for (const DividerSetting& row : kDividerSettings) {
        const PatchChecks checks = check_patch(image.data(), image.size(), layout, offset, replacement_routine(row));
        if (&row == &kDividerSettings.front()) out << prefix << describe_region(layout, checks, offset) << '\n';
        out << prefix << "after --divider " << row.label << ": " << describe_after(checks) << '\n';
        for (const std::string& warning : patch_warnings(checks)) {
            if (dividers.count(warning) == 0) warnings.push_back(warning);
            dividers[warning].push_back(row.label);
        }
    }
    for (const std::string& warning : warnings) {
        out << prefix << "warning";
        const std::vector<std::string>& labels = dividers[warning];
        if (labels.size() < kDividerSettings.size()) {
            out << " (with --divider " << labels.front();
            for (std::size_t i = 1; i < labels.size(); ++i) out << " or " << labels[i];
            out << ')';
        }
        out << ": " << warning << '\n';
    }
}

void print_patch_warnings(std::ostream& out, const std::string& input, const std::string& output, const RoutineHit& hit,
                          const Routine& written) {
    FileSystem& files = system_file_system();
    const Routine found = found_routine(hit);
    std::vector<std::uint8_t> image;
    // The input as it was, or else the output with the found bytes put back;
    // either must still hold the bytes this run saw there.
    bool known = is_plain_file(files, input) && read_whole(input, image) && holds(image, hit.offset, found);
    if (!known && is_plain_file(files, output) && read_whole(output, image) && holds(image, hit.offset, written)) {
        std::copy(found.begin(), found.end(), image.begin() + static_cast<std::ptrdiff_t>(hit.offset));
        known = true;
    }
    if (!known) {
        const bool too_large = (is_plain_file(files, input) && files.status(input).size > kLargestCheckedImage) ||
                               (is_plain_file(files, output) && files.status(output).size > kLargestCheckedImage);
        out << (too_large ? "Note: the image is larger than any BIOS; its own checks were not examined\n"
                          : "Note: the image's own checks were not examined (neither file can be read again)\n");
        return;
    }
    const LhaLayout layout = find_lha_modules(ImageView{image.data(), image.size()});
    const PatchChecks checks =
        check_patch(image.data(), image.size(), layout, static_cast<std::size_t>(hit.offset), written);
    for (const std::string& warning : patch_warnings(checks)) out << "Warning: " << warning << '\n';
}

}  // namespace quendel
