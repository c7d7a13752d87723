// SPDX-License-Identifier: MIT
#pragma once
// The words for what applying and checking found, one set for quendel-patch
// and the dialog alike.

#include <string>
#include <vector>

#include "image/patch_report.h"

namespace quendel {

/// A module's name as other LHA tools show it: cut at its first NUL, with
/// control and non-ASCII bytes written as \xNN, so no output turns binary.
std::string printable_name(const std::string& name);

/// A file name (or a line holding one) as a terminal may show it: valid
/// UTF-8 stays as the user named it; control characters (C0, DEL, C1), NUL
/// and malformed bytes are written as \xNN, so no name can forge a line.
std::string printable_file_name(const std::string& name);

/// `"original.tmp" (0x0-0xf0e2)`, how a module is named in every text.
std::string module_title(const LhaModule& module);

/// One line per chain of LHA modules: how many, and whether every header and
/// CRC-16 checks out, or which module does not. One line when there is none.
std::vector<std::string> layout_lines(const ImageAnalysis& analysis);

/// One line per sum the image keeps of its own bytes, or that no rule Quendel knows holds on it.
std::vector<std::string> checksum_lines(const ImageAnalysis& analysis);

/// Where the routine is inside module `index`'s unpacked data:
/// `the search routine is inside compressed module "x" (0x0-0xf0e2) at unpacked offset 0xfa00`.
std::string routine_in_module(const ImageAnalysis& analysis, std::size_t index);

/// Where the routine was looked for and found, when not in the raw bytes.
std::string module_search_line(const ImageAnalysis& analysis);

/// Why a plain patch failed although a module holds the routine, and what helps.
std::string repack_hint(const ImageAnalysis& analysis, std::size_t index);

/// The question the dialog asks before it patches inside a module.
std::string repack_question(const ImageAnalysis& analysis, std::size_t index);

/// What patching inside a module changed and mended, as one line.
std::string repack_summary(const RepackSummary& summary);

/// Why a patch inside a module was refused.
std::string repack_refusal(const RepackResult& result);

/// One line per check the patch breaks or cannot vouch for, in the words
/// --check and applying both print; empty when there is none.
std::vector<std::string> report_warnings(const PatchReport& report);

/// After a patch: what changed beyond the routine ("Changed: ...") and one
/// "Warning: ..." line per warning; a "Note: ..." when the image was not examined.
std::vector<std::string> apply_report_lines(const PatchReport& report);

/// "2/5", or the raw index bytes when an earlier patch used none of the table's rows.
std::string divider_name(std::uint8_t first_index, std::uint8_t second_index);

/// Every copy of the search and replacement routines, raw and in each module,
/// one per line; nothing when there is at most one.
std::vector<std::string> routine_copies_lines(const ImageAnalysis& analysis);

/// A warning when `size` bytes are no flash chip's size; "" when they are.
std::string size_warning(std::uint64_t size);

/// What --repack proves of the image it writes, and what it cannot.
inline constexpr const char* kRepackProof =
    "before writing, the patched module was unpacked from the new bytes with Quendel's decoder to what it held "
    "with only the 22 bytes changed, every other module was found byte for byte as it was read (and unpacked) "
    "from the input, and every sum the image kept was found to hold; whether this board checks something "
    "Quendel has not met cannot be known from here";

/// 61234 as "61,234".
std::string grouped(std::size_t value);

/// Why a patch found no routine to replace, as far as the image's examination
/// tells, in one sentence shown after "Sorry, i don't know how to apply patch
/// to this file". Empty where it cannot tell (the image was not examined) and
/// where a module holds the routine: repack_hint says what helps then.
std::string not_found_reason(const PatchReport& report);

/// Where the routine at `offset` lies, as one line for --check; `unpacked`
/// tells how a compressed module around it unpacks.
std::string describe_region(const LhaLayout& layout, const PatchChecks& checks, std::size_t offset,
                            const std::string& unpacked = "");

/// The image's sum and the module's checks after the patch, as one phrase.
std::string describe_after(const PatchChecks& checks);

/// One line per check the patch breaks, in the words both --check and
/// applying print; empty when it breaks none.
std::vector<std::string> patch_warnings(const PatchChecks& checks);

}  // namespace quendel
