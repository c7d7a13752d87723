// SPDX-License-Identifier: MIT
#include "image/report_text.h"

#include <algorithm>
#include <cstdio>

#include "image/messages.h"

namespace quendel {
namespace {

using messages::hex;

// Joins the count to a noun, using the singular only when the count is exactly 1: plural(0,
// "module", "modules") gives "0 modules", and plural(1, ...) gives "1 module".
std::string plural(std::size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Uses LhaModule::stored() to choose the word that the report's lines put before "module".
std::string kind_of(const LhaModule& module) {
    return module.stored() ? "stored" : "compressed";
}

// Returns an empty string for a module that unpacked Good, so callers can skip good modules by
// testing for emptiness. Every other state gets the module's title as a prefix.
std::string module_problem(const ImageAnalysis& analysis, std::size_t index) {
    const LhaModule& module = analysis.layout.modules[index];
    const ModuleContents& contents = analysis.contents[index];
    const std::string title = "module " + module_title(module) + ": ";
    switch (contents.state) {
        case UnpackState::Good:
            return "";
        // The CRC-16 computed from the unpacked data is set against the one the header holds, both
        // shown as four hex digits.
        case UnpackState::BadCrc:
            return title + "CRC-16 " + hex(contents.crc, 4) + " where the header says " + hex(module.crc, 4);
        // Failed and NotTried have no fixed wording of their own, so both fall through to the
        // problem text the unpacking step left in contents.
        case UnpackState::Failed:
        case UnpackState::NotTried:
            break;
    }
    return title + contents.problem;
}

}  // namespace

// A pair of indexes that is not in the divider table still gets a readable name. For example,
// indexes 3 and 7 give "indexes 3 and 7 (no divider of the table)".
std::string divider_name(std::uint8_t first_index, std::uint8_t second_index) {
    if (const DividerSetting* row = find_divider_by_indexes(first_index, second_index)) return row->label;
    return "indexes " + std::to_string(first_index) + " and " + std::to_string(second_index) +
           " (no divider of the table)";
}

namespace {

// A stored module's copy is one copy, raw and unpacked: named once, as the module's.
bool in_stored_module(const ImageAnalysis& analysis, const RoutineHit& raw) {
    // The whole span of the routine, [offset, offset + kRoutineSize), is asked about, and a
    // negative result means no module encloses it. Only stored modules count here: their raw bytes
    // are their unpacked data, so the same hit also appears among that module's unpacked hits.
    const int around = analysis.module_at(raw.offset, raw.offset + kRoutineSize);
    return around >= 0 && analysis.layout.modules[static_cast<std::size_t>(around)].stored();
}

// Used by patch_warnings to name the module that a patch touches, by its printable name and its
// header offset.
std::string module_name(const LhaModule& module) {
    return "LHA module \"" + printable_name(module.name) + "\" at " + hex(module.offset);
}

// A repatch hit is a routine that has already been replaced, so its name carries the divider; any
// other hit is the original search routine.
std::string routine_name(const RoutineHit& hit) {
    return hit.repatch ? "replacement routine (divider " + divider_name(hit.first_index, hit.second_index) + ")"
                       : "search routine";
}

}  // namespace

// Lists raw hits first (leaving out those in stored modules, which are listed once as the
// module's), then every unpacked hit, module by module in layout order.
std::vector<std::string> routine_copies_lines(const ImageAnalysis& analysis) {
    std::vector<std::string> lines;
    for (const RoutineHit& hit : analysis.raw_hits) {
        if (!in_stored_module(analysis, hit)) lines.push_back(routine_name(hit) + " raw at " + hex(hit.offset));
    }
    for (std::size_t i = 0; i < analysis.contents.size(); ++i) {
        for (const RoutineHit& hit : analysis.contents[i].hits) {
            lines.push_back(routine_name(hit) + " inside module " + module_title(analysis.layout.modules[i]) +
                            " at unpacked offset " + hex(hit.offset));
        }
    }
    // A single copy, or none, needs no list, so callers get an empty vector and print nothing.
    if (lines.size() < 2) return {};
    for (std::string& line : lines) line = "copy: " + line;
    // The count is taken before the header line is inserted, so three copies give "3 copies ..."
    // followed by three "copy:" lines.
    lines.insert(lines.begin(), std::to_string(lines.size()) +
                                    " copies of the routines (only the first is ever patched; the others stay as "
                                    "they are):");
    return lines;
}

std::string size_warning(std::uint64_t size) {
    // flash_chip_size decides which sizes are acceptable; only sizes it rejects produce a warning.
    if (flash_chip_size(size)) return "";
    return "the image is " + grouped(static_cast<std::size_t>(size)) +
           " bytes, no flash chip's size (a power of two from 64 KiB to 4 MiB): check that it is a whole BIOS image";
}

// Inserts a comma before each group of three digits, counting from the right. For 1048576, commas
// go in at index 4 and then at index 1, giving "1,048,576". The loop stops once three or fewer
// digits are left, so the result never starts with a comma.
std::string grouped(std::size_t value) {
    std::string digits = std::to_string(value);
    for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
    return digits;
}

// Reading stops at the first NUL byte, so a name padded with zeros ends there. Bytes below 0x20
// and from 0x7F up become \xNN with two lowercase hex digits, which fits the 8-byte buffer.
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

// Unlike printable_name, this keeps well-formed UTF-8 sequences whole and does not stop at NUL:
// NUL falls below 0x20 and is escaped. Each byte that does not begin a well-formed sequence is
// escaped on its own.
std::string printable_file_name(const std::string& name) {
    std::string out;
    // Reads as 0 past the end of the name. A truncated sequence is already rejected by the length
    // test before its bytes are compared.
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(at < name.size() ? name[at] : 0); };
    for (std::size_t at = 0; at < name.size();) {
        const unsigned char lead = byte(at);
        std::size_t length = 0;
        unsigned char low = 0x80, high = 0xBF;  // the second byte's range: no overlong form, no surrogate
        // Printable ASCII is one byte. Controls, DEL, stray continuation bytes, and C0, C1 and
        // F5-FF as leads all leave length at 0 and are escaped.
        if (lead >= 0x20 && lead < 0x7F) {
            length = 1;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            if (lead == 0xC2) low = 0xA0;  // C2 80-9F are the C1 controls
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            // After E0, the second byte must be A0 or more, which shuts out overlong three-byte
            // forms. After ED, it must be at most 9F, which shuts out the surrogates.
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            // After F0, the second byte must be 90 or more, which shuts out overlong four-byte
            // forms. After F4, it must be at most 8F, which keeps the code point at U+10FFFF or
            // below.
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        }
        bool valid = length > 0 && at + length <= name.size();
        if (valid && length > 1) valid = byte(at + 1) >= low && byte(at + 1) <= high;
        // Only the bytes after the second need a test here: each must have the form 10xxxxxx.
        for (std::size_t i = 2; valid && i < length; ++i) valid = (byte(at + i) & 0xC0) == 0x80;
        // Only the lead byte is escaped, and the scan resumes at the very next byte, so the bytes
        // after it get their own chance. For example, C3 41 becomes "\xc3A".
        if (!valid) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", lead);
            out += escaped;
            ++at;
            continue;
        }
        out.append(name, at, length);
        at += length;
    }
    return out;
}

// The range shown is inclusive, so it ends at end - 1, the module's last byte.
std::string module_title(const LhaModule& module) {
    return "\"" + printable_name(module.name) + "\" (" + hex(module.offset) + "-" + hex(module.end - 1) + ")";
}

std::vector<std::string> layout_lines(const ImageAnalysis& analysis) {
    const LhaLayout& layout = analysis.layout;
    // A layout that could not be walked, or one with no chains, yields a single explanatory line
    // instead of one line per chain.
    if (!layout.recognised) return {"LHA layout not recognised (" + layout.problem + ")"};
    if (analysis.chains.empty()) return {"no LHA modules found"};
    std::vector<std::string> lines;
    for (const LhaChain& chain : analysis.chains) {
        std::size_t compressed = 0;
        std::vector<std::string> problems;
        // A chain covers layout indexes [first, first + count). Any module that is not stored is
        // counted as compressed, and the problems of all modules are gathered in that order.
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
        // Problems are joined with "; ", so one chain with two bad modules still makes a single
        // line.
        for (std::size_t i = 0; i < problems.size(); ++i) line += (i == 0 ? "" : "; ") + problems[i];
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> checksum_lines(const ImageAnalysis& analysis) {
    std::vector<std::string> lines;
    // trailers runs in parallel with layout.modules. Only modules whose trailing byte was found to
    // be a sum byte get a line.
    for (std::size_t i = 0; i < analysis.trailers.size(); ++i) {
        const LhaModule& module = analysis.layout.modules[i];
        if (analysis.trailers[i].sum_byte) {
            // The sum byte sits at end + 1, one past the byte at end.
            lines.push_back("sum byte of module " + module_title(module) + " at " + hex(module.end + 1) + ": " +
                            hex(analysis.trailers[i].value, 2) + ", the 8-bit sum of the module, holds");
        }
    }
    if (analysis.sums.empty()) lines.push_back("no image checksum found (no rule Quendel knows holds on this image)");
    for (const ImageSum& sum : analysis.sums) lines.push_back(sum_title(sum) + ": " + hex(sum.value, 2) + ", holds");
    // Looks for any sum that is not of the whole image. Without such a sum, the decompression code
    // has nothing that --repack could keep right, which is why the report says it refuses.
    const bool block_sum = std::any_of(analysis.sums.begin(), analysis.sums.end(),
                                       [](const ImageSum& sum) { return sum.kind != SumKind::Image; });
    if (analysis.decompression && !block_sum) {
        lines.push_back("Award's decompression code is at " + hex(analysis.decompression_page) +
                        ", but no sum of it Quendel knows holds at " + hex(analysis.decompression_page + 0xFFF) +
                        ": --repack refuses, as it could not keep the boot block's check");
    }
    return lines;
}

// Describes contents.hit, the one hit chosen for the module; the repatch flag picks which routine
// is named.
std::string routine_in_module(const ImageAnalysis& analysis, std::size_t index) {
    const LhaModule& module = analysis.layout.modules[index];
    const ModuleContents& contents = analysis.contents[index];
    return std::string(contents.hit.repatch ? "the replacement routine" : "the search routine") + " is inside " +
           kind_of(module) + " module " + module_title(module) + " at unpacked offset " + hex(contents.hit.offset);
}

std::string module_search_line(const ImageAnalysis& analysis) {
    // A module that holds the routine wins over everything else.
    const int index = analysis.routine_module();
    if (index >= 0) return routine_in_module(analysis, static_cast<std::size_t>(index));
    std::size_t unpacked = 0;
    // Only Good and BadCrc modules produced unpacked data to search, so only those are counted as
    // unpacked.
    for (const ModuleContents& contents : analysis.contents) {
        if (contents.state == UnpackState::Good || contents.state == UnpackState::BadCrc) ++unpacked;
    }
    // A recognised layout with no modules and no raw routine means nothing at all was searched. An
    // unrecognised layout falls through to the generic line instead.
    if (!analysis.raw_found && analysis.layout.recognised && analysis.layout.modules.empty()) {
        return "search routine not found in the raw bytes, and no LHA module found to look into: the image's "
               "layout is not one Quendel knows";
    }
    std::string line =
        analysis.raw_found ? "no other routine inside the " : "search routine not found in the raw bytes or in the ";
    return line + plural(unpacked, "LHA module", "LHA modules") + " unpacked";
}

std::string repack_hint(const ImageAnalysis& analysis, std::size_t index) {
    return routine_in_module(analysis, index) + "; --repack patches it there";
}

std::string repack_question(const ImageAnalysis& analysis, std::size_t index) {
    const LhaModule& module = analysis.layout.modules[index];
    std::string text = "The routine is not in the file's plain bytes, but inside its LHA module " +
                       module_title(module) +
                       ".\n\nPatch it there? The module is unpacked, patched and packed again, "
                       "so more bytes than the routine's change: the module, its header, the modules after it, ";
    if (analysis.sums.empty()) {
        text += "and no image checksum, as none was found.";
    } else {
        text += "and ";
        // Joins the sum titles as "the A", then ", the B", then " and the C" for the last. A
        // single sum gives just "and the A.".
        for (std::size_t i = 0; i < analysis.sums.size(); ++i) {
            text += (i == 0                          ? "the "
                     : i + 1 == analysis.sums.size() ? " and the "
                                                     : ", the ") +
                    sum_title(analysis.sums[i]);
        }
        text += ".";
    }
    return text +
           " The module's header, CRC-16 and sum byte are made right, and the new image is checked before "
           "it is written: the module unpacks with Quendel's decoder to what it held with only the 22 bytes "
           "changed, every other module is byte for byte as it was, and every sum the image kept holds. Whether "
           "this board's code accepts it cannot be known from here.";
}

// For a raw patch there are no packed sizes to show, only the routine's offset in the image.
std::string repack_summary(const RepackSummary& summary) {
    std::string line;
    if (summary.in_module) {
        line = "repacked module \"" + printable_name(summary.name) + "\" at " + hex(summary.header_offset) + ": " +
               grouped(summary.packed_before) + " -> " + grouped(summary.packed_after) + " packed bytes";
    } else {
        line = "routine at " + hex(summary.hit.offset) + " patched in the raw bytes";
    }
    // Later modules exist but the shift is 0 when the repacked size left the chain in place; a
    // negative shift means they moved down.
    if (summary.moved > 0 && summary.shift == 0) {
        line += "; " + plural(summary.moved, "later module", "later modules") + " left where " +
                (summary.moved == 1 ? "it was" : "they were");
    } else if (summary.moved > 0) {
        // The magnitude of the shift is taken so that the byte count reads as a positive number,
        // while the sign picks "down" or "up".
        const long long by = summary.shift < 0 ? -summary.shift : summary.shift;
        line += "; " + plural(summary.moved, "later module", "later modules") + " moved " +
                (summary.shift < 0 ? "down" : "up") + " by " + plural(static_cast<std::size_t>(by), "byte", "bytes");
    }
    // Only what changed: a sum the new bytes left as it was needs no word.
    for (const MendedByte& mended : summary.mended) {
        if (mended.before != mended.after) {
            line += "; " + mended.what + " mended (" + hex(mended.before, 2) + " -> " + hex(mended.after, 2) + ")";
        }
    }
    return line;
}

// Gives one message per failing status; Cancelled and Repacked give an empty string.
std::string repack_refusal(const RepackResult& result) {
    const RepackSummary& summary = result.summary;
    const std::string module = "module \"" + printable_name(summary.name) + "\" at " + hex(summary.header_offset);
    switch (result.status) {
        case RepackStatus::Unsupported:
            return "cannot repack " + module + ": " + result.problem;
        case RepackStatus::DoesNotFit:
            return "repacked " + module + " does not fit: " + result.problem;
        case RepackStatus::Mismatch:
            // A raw patch has no repacked module to name, so its mismatch message speaks of the
            // image instead.
            if (!summary.in_module)
                return "the patched image did not check out (" + result.problem + "); nothing was written";
            return "repacked " + module + " did not check out (" + result.problem + "); nothing was written";
        case RepackStatus::Refused:
            return "--repack refused: " + result.problem + "; nothing was written";
        case RepackStatus::Cancelled:
        case RepackStatus::Repacked:
            break;
    }
    return "";
}

std::vector<std::string> report_warnings(const PatchReport& report) {
    std::vector<std::string> warnings;
    // An image that was never examined, or has no analysis, gets no warnings at all.
    if (!report.examined || report.analysis == nullptr) return warnings;
    const ImageAnalysis& analysis = *report.analysis;
    if (!analysis.layout.recognised) {
        warnings.push_back("LHA layout not recognised (" + analysis.layout.problem +
                           "): what the patch does to the image's own checks is not known");
    }
    if (report.checks) {
        for (const std::string& warning : patch_warnings(*report.checks)) warnings.push_back(warning);
        const PatchChecks& checks = *report.checks;
        for (const ImageSum& sum : analysis.sums) {
            // Counts the patch as inside a sum's span when the routine starts before the sum's own
            // offset and ends past its from. For example, with from 0 and offset 0xFFFF, a routine
            // at 0x1000 is inside.
            const bool inside = report.offset < sum.offset && report.offset + kRoutineSize > sum.from;
            // This warning is given only outside repack mode, and only when the patch changes
            // bytes and the image sum differs afterwards; in repack mode those sums are mended
            // instead.
            if (!report.repack_mode && checks.changes && inside && checks.sum_before != checks.sum_after) {
                warnings.push_back("the patch breaks the " + sum_title(sum) + "; --repack mends it");
            }
        }
    }
    if (report.repack && report.repack->unknown_trailer) {
        const RepackSummary& summary = *report.repack;
        warnings.push_back("the byte at " + hex(summary.trailer_offset) + ", after module \"" +
                           printable_name(summary.name) + "\" and its closing 0, holds " +
                           hex(summary.trailer_value, 2) + ", not the module's 8-bit sum (" +
                           hex(summary.trailer_sum, 2) +
                           "); it was kept as it was: if the board checks the module with it some other way, "
                           "that check no longer matches");
    }
    if (report.repack_mode && analysis.sums.empty()) {
        warnings.push_back(
            "no image checksum found, so none was mended: if the board keeps one Quendel does not know, it no "
            "longer matches");
    }
    // Lists every copy of the routine that the repack left untouched.
    if (report.repack) {
        const RepackSummary& done = *report.repack;
        std::vector<std::string> others;
        // A stored module's copy is one copy, raw and unpacked: named once, as the module's.
        for (const RoutineHit& hit : analysis.raw_hits) {
            const int around = analysis.module_at(hit.offset, hit.offset + kRoutineSize);
            const bool stored = around >= 0 && analysis.layout.modules[static_cast<std::size_t>(around)].stored();
            // Stored-module raw hits are skipped, being named as the module's. The patched raw hit
            // itself is skipped only when the patch was raw.
            if (!stored && (done.in_module || hit.offset != done.hit.offset))
                others.push_back("raw at " + hex(hit.offset));
        }
        for (std::size_t i = 0; i < analysis.contents.size(); ++i) {
            for (const RoutineHit& hit : analysis.contents[i].hits) {
                // An unpacked hit is skipped only when it is exactly the one patched: the same
                // module and the same unpacked offset.
                if (!(done.in_module && i == done.module && hit.offset == done.hit.offset)) {
                    others.push_back("in module " + module_title(analysis.layout.modules[i]) + " at unpacked offset " +
                                     hex(hit.offset));
                }
            }
        }
        if (!others.empty()) {
            std::string list;
            for (std::size_t i = 0; i < others.size(); ++i) list += (i == 0 ? "" : "; ") + others[i];
            warnings.push_back(plural(others.size(), "other copy", "other copies") + " of the routine " +
                               (others.size() == 1 ? "remains as it was: " : "remain as they were: ") + list);
        }
    }
    return warnings;
}

std::vector<std::string> apply_report_lines(const PatchReport& report) {
    if (!report.examined) {
        // An unexamined report gets one note, chosen in order: too large, then out of memory, then
        // streamed.
        if (report.too_large) return {"Note: the image is larger than any BIOS; its own checks were not examined"};
        if (report.out_of_memory) return {"Note: the image's own checks were not examined (out of memory)"};
        return {"Note: the image's own checks were not examined (it was streamed, not kept)"};
    }
    std::vector<std::string> lines;
    // Lines come in a fixed order: what changed, then warnings, then the proof line.
    if (report.repack) lines.push_back("Changed: " + repack_summary(*report.repack));
    for (const std::string& warning : report_warnings(report)) lines.push_back("Warning: " + warning);
    if (report.repack) lines.push_back(std::string("Checked: ") + kRepackProof);
    return lines;
}

std::string not_found_reason(const PatchReport& report) {
    if (!report.examined || report.analysis == nullptr) return "";
    const ImageAnalysis& analysis = *report.analysis;
    // There is no reason to give when the analysis was cancelled or a module holds the routine;
    // the empty-file test comes before any layout test.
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
        // The post-increment is 0 only on the first module that is not Good, so first records the
        // lowest such index while damaged counts all of them.
        if (damaged++ == 0) first = i;
    }
    if (damaged > 0) {
        // A BadCrc module was unpacked and searched, so it is called damaged. A Failed or NotTried
        // module was never searched, so the routine may still be inside it.
        const bool unpacked = analysis.contents[first].state == UnpackState::BadCrc;
        std::string text = "The routine is not in the raw bytes, and " + module_problem(analysis, first) +
                           (unpacked ? ": the module is damaged" : ", so the routine may lie inside it");
        // The first damaged module is named; the rest are only counted, so three damaged modules
        // add "(2 more modules do not check out)".
        if (damaged > 1) text += " (" + plural(damaged - 1, "more module does", "more modules do") + " not check out)";
        return text;
    }
    // Headers that fail their own check are not in modules, so no module was built from them to
    // unpack.
    if (!layout.damaged.empty()) {
        return "The routine is not in the raw bytes, and the LHA header at " + hex(layout.damaged.front().offset) +
               " fails its own check, so its module was not looked into";
    }
    if (layout.modules.empty()) {
        return "The routine is not in the raw bytes, and the image holds no LHA module to look into: its layout is "
               "not one Quendel knows";
    }
    return "The routine is neither in the raw bytes nor in any of the " +
           plural(layout.modules.size(), "LHA module", "LHA modules") +
           ", all unpacked with their CRC-16 right: this image does not hold it";
}

// Tests run in this order: unrecognised layout, a damaged header, outside every module, then
// inside a module by the state of its CRC-16.
std::string describe_region(const LhaLayout& layout, const PatchChecks& checks, std::size_t offset,
                            const std::string& unpacked) {
    const std::string routine = "the routine at " + hex(offset);
    if (!layout.recognised)
        return "LHA layout not recognised (" + layout.problem + "): where " + routine + " lies is not known";
    if (checks.damaged != nullptr) {
        return "LHA layout not recognised: " + routine + " may lie in a module whose header at " +
               hex(checks.damaged->offset) + " fails its own check";
    }
    if (checks.module == nullptr) {
        const std::size_t count = layout.modules.size();
        return routine + " lies outside every LHA module (" +
               (count == 0 ? std::string("none found") : std::to_string(count) + " found") + ")";
    }
    const LhaModule& module = *checks.module;
    std::string line = routine + " lies in LHA module \"" + printable_name(module.name) + "\" (" + module.method +
                       ", level " + std::to_string(module.level) + ", " + hex(module.offset) + "-" +
                       hex(module.end - 1) + "): header check good, ";
    switch (checks.now.crc) {
        case CheckState::Good:
            return line + "CRC-16 " + hex(checks.now.crc_value, 4) + " matches its header";
        case CheckState::Bad:
            return line + "CRC-16 " + hex(checks.now.crc_value, 4) + " does not match its header's " +
                   hex(checks.now.crc_header, 4);
        // With CRC state Unknown or Broken, the line ends with the caller's text about unpacking,
        // or "compressed" when the caller gave none.
        case CheckState::Unknown:
        case CheckState::Broken:
            break;
    }
    return line + (unpacked.empty() ? "compressed" : unpacked);
}

std::string describe_after(const PatchChecks& checks) {
    std::string line = "image sum " + hex(checks.sum_after, 2);
    // When the patch changes nothing, the state of the module is left out and only the sum is
    // shown.
    if (!checks.changes) return line + ", nothing changes";
    if (checks.module == nullptr) return line;
    line += checks.after.header_good ? ", module header check good" : ", module header check fails";
    switch (checks.after.crc) {
        case CheckState::Good:
            return line + ", CRC-16 " + hex(checks.after.crc_value, 4) + " matches";
        case CheckState::Bad:
            return line + ", CRC-16 " + hex(checks.after.crc_value, 4) + " where the header says " +
                   hex(checks.after.crc_header, 4);
        case CheckState::Broken:
            return line + ", packed data changed";
        case CheckState::Unknown:
            break;
    }
    return line;
}

std::vector<std::string> patch_warnings(const PatchChecks& checks) {
    std::vector<std::string> warnings;
    // Each warning compares the state before with the state after, so a check that already failed
    // before is never blamed on the patch.
    if (checks.module_broken()) {
        const std::string name = module_name(*checks.module);
        if (checks.now.header_good && !checks.after.header_good) {
            warnings.push_back("the patch changes the header of " + name + ", whose own check will then fail");
        }
        if (checks.now.crc == CheckState::Good && checks.after.crc == CheckState::Bad) {
            warnings.push_back("the patch breaks the CRC-16 of " + name +
                               ": a BIOS that checks it will refuse the module");
        }
        if (checks.after.crc == CheckState::Broken) {
            warnings.push_back("the patch changes the packed data of compressed " + name +
                               ": it will not unpack as before");
        }
    }
    // zero_sum_broken decides this case; the text only says the image's zero sum may be a
    // checksum, since that cannot be known.
    if (checks.zero_sum_broken()) {
        warnings.push_back(
            "the image sums to 0 modulo 256 and will not after the patch: if that is a checksum "
            "of its own, the patch breaks it");
    }
    return warnings;
}

}  // namespace quendel
