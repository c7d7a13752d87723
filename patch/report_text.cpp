// SPDX-License-Identifier: MIT
#include "patch/report_text.h"

#include <cstdio>

#include "patch/messages.h"

namespace quendel {
namespace {

using messages::hex;

// Count and noun as one phrase, for example 1 → "1 module", 3 → "3 modules".
std::string plural(std::size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string kind_of(const LhaModule& module) {
    return module.stored() ? "stored" : "compressed";
}

// Returns an empty string for a Good module, so callers can collect only the non-empty results.
// BadCrc shows the CRC-16 actually computed beside the header's. Failed and NotTried fall through
// to the reason held in contents.problem.
std::string module_problem(const ImageAnalysis& analysis, std::size_t index) {
    const LhaModule& module = analysis.layout.modules[index];
    const ModuleContents& contents = analysis.contents[index];
    const std::string title = "module " + module_title(module) + ": ";
    switch (contents.state) {
        case UnpackState::Good:
            return "";
        case UnpackState::BadCrc:
            return title + "CRC-16 " + hex(contents.crc, 4) + " where the header says " + hex(module.crc, 4);
        case UnpackState::Failed:
        case UnpackState::NotTried:
            break;
    }
    return title + contents.problem;
}

}  // namespace

// Commas are inserted from the right, so positions still to be visited are not shifted. 1234567 →
// "1234,567" (inserted at 4) → "1,234,567" (inserted at 1), then `at` = 1 ends the loop.
std::string grouped(std::size_t value) {
    std::string digits = std::to_string(value);
    for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
    return digits;
}

// Stops at the first NUL, so any bytes after it are dropped. Other control bytes and bytes from
// 0x7F up become \xNN, for example byte 0x1B → "\x1b". The 8-byte buffer holds the four characters
// plus the terminator.
std::string printable_name(const std::string& name) {
    std::string out;
    for (char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == 0) break;
        if (byte < 0x20 || byte >= 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out;
}

// The range is printed inclusive, hence end - 1: a module spanning [0x2000, 0x2400) shows as
// 0x2000-0x23FF.
std::string module_title(const LhaModule& module) {
    return "\"" + printable_name(module.name) + "\" (" + hex(module.offset) + "-" + hex(module.end - 1) + ")";
}

// Produces one line per chain. "headers good" can be stated because every module in the layout
// passed its header check. Only CRC or unpack problems can remain, and they are joined with "; "
// after that clause.
std::vector<std::string> layout_lines(const ImageAnalysis& analysis) {
    const LhaLayout& layout = analysis.layout;
    if (!layout.recognised) return {"LHA layout not recognised (" + layout.problem + ")"};
    if (analysis.chains.empty()) return {"no LHA modules found"};
    std::vector<std::string> lines;
    for (const LhaChain& chain : analysis.chains) {
        std::size_t compressed = 0;
        std::vector<std::string> problems;
        for (std::size_t i = chain.first; i < chain.first + chain.count; ++i) {
            if (!layout.modules[i].stored()) ++compressed;
            const std::string problem = module_problem(analysis, i);
            if (!problem.empty()) problems.push_back(problem);
        }
        std::string line = "LHA chain at " + hex(chain.start) + ": " + plural(chain.count, "module", "modules") + " (" +
                           std::to_string(compressed) + " compressed)";
        if (problems.empty()) {
            lines.push_back(line +
                            (chain.count == 1 ? ", its header and CRC-16 good" : ", every header and CRC-16 good"));
            continue;
        }
        line += ", headers good; ";
        for (std::size_t i = 0; i < problems.size(); ++i) line += (i == 0 ? "" : "; ") + problems[i];
        lines.push_back(line);
    }
    return lines;
}

// Reflects only whether find_image_checksum's rule held; when it did not, no offset is shown
// because none is trusted.
std::string checksum_line(const ImageAnalysis& analysis) {
    if (!analysis.checksum.found) return "no image checksum found (no rule Quendel knows holds on this image)";
    return "image checksum at " + hex(analysis.checksum.offset) + ": " + hex(analysis.checksum.value, 2) +
           ", the 8-bit sum of every byte before it";
}

// `hit.repatch` tells which routine was matched: an already-applied replacement or the routine
// being searched for.
std::string routine_in_module(const ImageAnalysis& analysis, std::size_t index) {
    const LhaModule& module = analysis.layout.modules[index];
    const ModuleContents& contents = analysis.contents[index];
    return std::string(contents.hit.repatch ? "the replacement routine" : "the search routine") + " is inside " +
           kind_of(module) + " module " + module_title(module) + " at unpacked offset " + hex(contents.hit.offset);
}

// A negative routine_module() means no module holds the routine. Modules that unpacked are counted
// including BadCrc ones, since those were searched too. When the raw bytes held the routine, the
// line says only that no other copy lies inside the modules.
std::string module_search_line(const ImageAnalysis& analysis) {
    const int index = analysis.routine_module();
    if (index >= 0) return routine_in_module(analysis, static_cast<std::size_t>(index));
    std::size_t unpacked = 0;
    for (const ModuleContents& contents : analysis.contents) {
        if (contents.state == UnpackState::Good || contents.state == UnpackState::BadCrc) ++unpacked;
    }
    std::string line =
        analysis.raw_found ? "no other routine inside the " : "search routine not found in the raw bytes or in the ";
    return line + plural(unpacked, "LHA module", "LHA modules") + " unpacked";
}

std::string repack_hint(const ImageAnalysis& analysis, std::size_t index) {
    return routine_in_module(analysis, index) + "; --repack patches it there";
}

// The checksum clause names the checksum byte only when find_image_checksum's rule held. This way
// the question never promises a mend that will not happen.
std::string repack_question(const ImageAnalysis& analysis, std::size_t index) {
    const LhaModule& module = analysis.layout.modules[index];
    std::string text = "The routine is not in the file's plain bytes, but inside its LHA module " +
                       module_title(module) +
                       ".\n\nPatch it there? The module is unpacked, patched and packed again, "
                       "so more bytes than the routine's change: the module, its header, the modules after it, ";
    text += analysis.checksum.found ? "and the image checksum at " + hex(analysis.checksum.offset) + "."
                                    : "and no image checksum, as none was found.";
    return text + " The module's header and CRC-16 are made right, and the new image is checked before it is written.";
}

std::string repack_summary(const RepackSummary& summary) {
    std::string line = "repacked module \"" + printable_name(summary.name) + "\" at " + hex(summary.header_offset) +
                       ": " + grouped(summary.packed_before) + " -> " + grouped(summary.packed_after) + " packed bytes";
    // Later modules counted as moved but shifted by 0 are reported as left in place.
    if (summary.moved > 0 && summary.shift == 0) {
        line += "; " + plural(summary.moved, "later module", "later modules") + " left where " +
                (summary.moved == 1 ? "it was" : "they were");
    } else if (summary.moved > 0) {
        // The magnitude is taken before the cast, so a negative shift never reaches plural as a
        // huge unsigned count. A shift of -12 reads "moved down by 12 bytes".
        const long long by = summary.shift < 0 ? -summary.shift : summary.shift;
        line += "; " + plural(summary.moved, "later module", "later modules") + " moved " +
                (summary.shift < 0 ? "down" : "up") + " by " + plural(static_cast<std::size_t>(by), "byte", "bytes");
    }
    if (summary.checksum_found) {
        line += "; image checksum at " + hex(summary.checksum_offset) +
                (summary.checksum_before == summary.checksum_after
                     ? " unchanged (" + hex(summary.checksum_after, 2) + ")"
                     : " mended (" + hex(summary.checksum_before, 2) + " -> " + hex(summary.checksum_after, 2) + ")");
    }
    return line;
}

std::string repack_refusal(const RepackResult& result) {
    const RepackSummary& summary = result.summary;
    const std::string module = "module \"" + printable_name(summary.name) + "\" at " + hex(summary.header_offset);
    switch (result.status) {
        case RepackStatus::Unsupported:
            return "cannot repack " + module + ": " + result.problem;
        case RepackStatus::DoesNotFit:
            return "repacked " + module + " does not fit: " + result.problem;
        case RepackStatus::Mismatch:
            return "repacked " + module + " did not check out (" + result.problem + "); nothing was written";
        case RepackStatus::Cancelled:
        case RepackStatus::Repacked:
            break;
    }
    // Cancelled and Repacked are not refusals here, so callers receive an empty string and have
    // nothing to print.
    return "";
}

// Returns nothing when no analysis was made, since every warning below depends on it.
std::vector<std::string> report_warnings(const PatchReport& report) {
    std::vector<std::string> warnings;
    if (!report.examined || report.analysis == nullptr) return warnings;
    const ImageAnalysis& analysis = *report.analysis;
    if (!analysis.layout.recognised) {
        warnings.push_back("LHA layout not recognised (" + analysis.layout.problem +
                           "): what the patch does to the image's own checks is not known");
    }
    if (report.checks) {
        for (const std::string& warning : patch_warnings(*report.checks)) warnings.push_back(warning);
        const ImageChecksum& checksum = analysis.checksum;
        // Skipped in repack mode, because repacking mends the checksum itself. It is also skipped
        // when the patch starts at or after the checksum byte, which covers only the bytes before
        // it, and when the whole-image sum stays the same.
        if (!report.repack_mode && checksum.found && report.checks->changes && report.offset < checksum.offset &&
            report.checks->sum_before != report.checks->sum_after) {
            warnings.push_back("the patch breaks the image checksum at " + hex(checksum.offset) +
                               " (the 8-bit sum of every byte before it); --repack mends it");
        }
    }
    // The byte after the archive was kept unchanged. If the board checks the module some other
    // way, that byte may no longer match.
    if (report.repack && report.repack->unknown_trailer) {
        warnings.push_back("the byte after module \"" + printable_name(report.repack->name) + "\"'s archive (" +
                           hex(report.repack->trailer_value, 2) +
                           ") is not the module's sum; it was kept as it was: if it checks the module some other "
                           "way, it no longer matches");
    }
    if (report.repack_mode && !analysis.checksum.found) {
        warnings.push_back(
            "no image checksum found, so none was mended: if the board keeps one Quendel does not know, it no "
            "longer matches");
    }
    return warnings;
}

// When nothing was examined, exactly one note is returned. Size is checked first, then memory, and
// otherwise the image was streamed. When examined, the "Changed:" lines come before the prefixed
// warnings.
std::vector<std::string> apply_report_lines(const PatchReport& report) {
    if (!report.examined) {
        if (report.too_large) return {"Note: the image is larger than any BIOS; its own checks were not examined"};
        if (report.out_of_memory) return {"Note: the image's own checks were not examined (out of memory)"};
        return {"Note: the image's own checks were not examined (it was streamed, not kept)"};
    }
    std::vector<std::string> lines;
    if (report.repack) lines.push_back("Changed: " + repack_summary(*report.repack));
    if (report.checksum_mended) {
        lines.push_back("Changed: image checksum at " + hex(report.analysis->checksum.offset) + " mended (" +
                        hex(report.checksum_before, 2) + " -> " + hex(report.checksum_after, 2) + ")");
    }
    for (const std::string& warning : report_warnings(report)) lines.push_back("Warning: " + warning);
    return lines;
}

// An empty string means there is nothing to explain: no analysis, a cancelled one, or the routine
// was found in a module. Each later test relies on the earlier ones having failed, so the most
// specific reason is the one returned.
std::string not_found_reason(const PatchReport& report) {
    if (!report.examined || report.analysis == nullptr) return "";
    const ImageAnalysis& analysis = *report.analysis;
    if (analysis.cancelled || analysis.routine_module() >= 0) return "";
    if (analysis.size == 0) return "The file is empty";
    const LhaLayout& layout = analysis.layout;
    // Quendel does not guess where modules lie in a layout it cannot walk,
    // so only the raw bytes were searched.
    if (!layout.recognised) {
        return "The routine is not in the raw bytes, and the LHA layout is not recognised (" + layout.problem +
               "), so no module was looked into";
    }
    // A module that did not unpack may hold the routine; one whose CRC-16 is
    // wrong was searched, but the image is damaged.
    std::size_t damaged = 0;
    std::size_t first = 0;
    for (std::size_t i = 0; i < layout.modules.size(); ++i) {
        if (analysis.contents[i].state == UnpackState::Good) continue;
        // The post-increment makes `first` record only the first module that is not Good.
        // `damaged` still counts all of them.
        if (damaged++ == 0) first = i;
    }
    if (damaged > 0) {
        // BadCrc means the module unpacked and was searched, so the problem is damage. Failed or
        // NotTried means the routine may still lie unseen inside the module.
        const bool unpacked = analysis.contents[first].state == UnpackState::BadCrc;
        std::string text = "The routine is not in the raw bytes, and " + module_problem(analysis, first) +
                           (unpacked ? ": the module is damaged" : ", so the routine may lie inside it");
        // Three modules not Good read as "(2 more modules do not check out)".
        if (damaged > 1) text += " (" + plural(damaged - 1, "more module does", "more modules do") + " not check out)";
        return text;
    }
    // Reached only when every module is Good. A header that failed its own check was never turned
    // into a module, so its contents were not searched.
    if (!layout.damaged.empty()) {
        return "The routine is not in the raw bytes, and the LHA header at " + hex(layout.damaged.front().offset) +
               " fails its own check, so its module was not looked into";
    }
    if (layout.modules.empty()) {
        return "The routine is not in the raw bytes, and the image holds no LHA module to look into: its layout is "
               "not one Quendel knows";
    }
    // Every module is Good by this point, so the whole image was searched and the routine is
    // absent.
    return "The routine is neither in the raw bytes nor in any of the " +
           plural(layout.modules.size(), "LHA module", "LHA modules") +
           ", all unpacked with their CRC-16 right: this image does not hold it";
}

}  // namespace quendel
