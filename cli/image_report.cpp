// SPDX-License-Identifier: MIT
#include "cli/image_report.h"

#include <map>

#include "image/image_checks.h"
#include "image/messages.h"
#include "image/report_text.h"

namespace quendel {
namespace {

using messages::hex;

// Prints each warning once; one that only some dividers give names them.
class Warnings {
public:
    // Notes each warning's first appearance in order_, so printing keeps the order the dividers
    // first gave them, and adds the divider's label under that warning on every call.
    void add(const std::vector<std::string>& warnings, const char* label) {
        for (const std::string& warning : warnings) {
            if (dividers_.count(warning) == 0) order_.push_back(warning);
            dividers_[warning].push_back(label);
        }
    }
    // A warning every divider gave prints bare. One that fewer gave names them: with two of the
    // table's dividers it prints "warning (with --divider 1/2 or 2/5): ...". labels.front() always
    // exists, since add gives every warning in order_ at least one label.
    void print(std::ostream& out, const std::string& prefix) {
        for (const std::string& warning : order_) {
            out << prefix << "warning";
            const std::vector<std::string>& labels = dividers_[warning];
            if (labels.size() < kDividerSettings.size()) {
                out << " (with --divider " << labels.front();
                for (std::size_t i = 1; i < labels.size(); ++i) out << " or " << labels[i];
                out << ')';
            }
            out << ": " << warning << '\n';
        }
    }

private:
    // First-seen order; the map by itself would print warnings sorted by their text.
    std::vector<std::string> order_;
    std::map<std::string, std::vector<std::string>> dividers_;
};

// How the module around a raw routine unpacks, for the region line.
std::string unpack_state(const ImageAnalysis& analysis, const PatchChecks& checks) {
    // No unpack text when no module holds the routine or the module is stored.
    if (checks.module == nullptr || checks.module->stored()) return "";
    // The module's index comes from pointer arithmetic, so checks.module must point into
    // analysis.layout.modules. contents is indexed in step with modules.
    const std::size_t index = static_cast<std::size_t>(checks.module - analysis.layout.modules.data());
    const ModuleContents& contents = analysis.contents[index];
    switch (contents.state) {
        case UnpackState::Good:
            return "compressed, unpacks with CRC-16 " + hex(contents.crc, 4) + " matching its header";
        case UnpackState::BadCrc:
            return "compressed, unpacks with CRC-16 " + hex(contents.crc, 4) + " where its header says " +
                   hex(checks.module->crc, 4);
        // Both fall out of the switch to the problem text below.
        case UnpackState::Failed:
        case UnpackState::NotTried:
            break;
    }
    // Reached for a module that failed to unpack or was never tried; contents.problem says why.
    return "compressed, not unpacked: " + contents.problem;
}

void print_raw_checks(std::ostream& out, const std::string& prefix, const ImageAnalysis& analysis,
                      const ImageCheck& check) {
    // The region line is printed once, from the first divider's checks, ahead of one "after
    // --divider" line per divider; warnings are gathered across all of them and printed last.
    Warnings warnings;
    for (const DividerCheck& divider : check.dividers) {
        const PatchChecks& checks = *divider.report.checks;
        if (&divider == &check.dividers.front()) {
            out << prefix << describe_region(analysis.layout, checks, check.offset, unpack_state(analysis, checks))
                << '\n';
        }
        out << prefix << "after --divider " << divider.row->label << ": " << describe_after(checks) << '\n';
        warnings.add(report_warnings(divider.report), divider.row->label);
    }
    warnings.print(out, prefix);
}

// What --repack would write for each divider, as the core made and checked it.
void print_repack_checks(std::ostream& out, const std::string& prefix, const ImageCheck& check) {
    Warnings warnings;
    for (const DividerCheck& divider : check.dividers) {
        // Dereferenced without a check: called only for Where::Module, where each DividerCheck
        // carries the repack result.
        const RepackResult& repacked = *divider.repack;
        out << prefix << "after --divider " << divider.row->label << " --repack: "
            << (repacked.status == RepackStatus::Repacked ? repack_summary(repacked.summary) : repack_refusal(repacked))
            << '\n';
        warnings.add(report_warnings(divider.report), divider.row->label);
    }
    warnings.print(out, prefix);
}

}  // namespace

// An image kept shorter than the scanned size was not kept whole, because it was too large, so it
// gets no analysis.
std::shared_ptr<const ImageAnalysis> analyse_kept(const std::vector<std::uint8_t>& image, const ImageScan& scan) {
    if (image.size() != scan.size) return nullptr;
    return std::make_shared<const ImageAnalysis>(analyse_image(image.data(), image.size()));
}

void print_image_checks(std::ostream& out, const std::string& name, const std::vector<std::uint8_t>& image,
                        const ImageScan& scan, const std::shared_ptr<const ImageAnalysis>& analysis) {
    const std::string prefix = name + ": ";
    // The limit prints in MiB: a limit of 32 << 20 bytes shows as 32.
    if (analysis == nullptr) {
        out << prefix << "image larger than " << (kLargestCheckedImage >> 20)
            << " MiB, more than any BIOS: its sum and LHA modules were not examined\n";
        return;
    }
    const std::uint8_t sum = byte_sum(image.data(), image.size());
    out << prefix << "image sum " << hex(sum, 2) << " (all bytes, modulo 256)";
    // A sum of 0 is a sign of a checksum: said once, with the rule when Quendel knows one.
    const bool zero = sum == 0 && !image.empty();
    if (zero) out << ": the image sums to 0, a sign that it carries a checksum of its own";
    out << '\n';
    for (const std::string& line : layout_lines(*analysis)) out << prefix << line << '\n';
    for (std::string line : checksum_lines(*analysis)) {
        // The generic line is reworded only when the sum is 0 and no known rule matched (sums
        // empty), so the zero sum is explained instead of left unremarked. rfind at position 0 is
        // a prefix test.
        if (zero && analysis->sums.empty() && line.rfind("no image checksum found", 0) == 0) {
            line = "no image checksum found by a rule Quendel knows: the sum of 0 may be one of another kind";
        }
        out << prefix << line << '\n';
    }
    const LhaLayout& layout = analysis->layout;
    // Count, noun and verb agree: 1 gives "1 place ... fails its", 3 gives "3 places ... fail
    // their". Only the first offset is shown.
    if (!layout.damaged.empty()) {
        out << prefix << layout.damaged.size() << (layout.damaged.size() == 1 ? " place" : " places")
            << " shaped like an LHA header " << (layout.damaged.size() == 1 ? "fails its" : "fail their")
            << " own check (first at " << hex(layout.damaged.front().offset)
            << "): damage, or bytes that look so by chance\n";
    }
    // check_dividers settles where the routine lies. Each case prints its own lines and returns;
    // only Raw and Module print per-divider lines.
    const ImageCheck check = check_dividers(image.data(), analysis, scan);
    switch (check.where) {
        case ImageCheck::Where::Raw:
            print_raw_checks(out, prefix, *analysis, check);
            return;
        case ImageCheck::Where::Module:
            out << prefix << module_search_line(*analysis) << '\n';
            print_repack_checks(out, prefix, check);
            return;
        // The routine is in a module whose CRC-16 does not hold, so no repack lines are printed
        // for it.
        case ImageCheck::Where::ModuleNotGood:
            out << prefix << module_search_line(*analysis) << '\n';
            out << prefix << "that module does not unpack with its CRC-16 right: --repack leaves it alone\n";
            return;
        case ImageCheck::Where::Nowhere:
            out << prefix << module_search_line(*analysis) << '\n';
            return;
    }
}

void print_apply_report(std::ostream& out, const PatchReport& report) {
    for (const std::string& line : apply_report_lines(report)) out << line << '\n';
}

}  // namespace quendel
