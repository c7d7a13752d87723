// SPDX-License-Identifier: MIT
#include "patch/image_checks.h"

#include "patch/messages.h"
#include "patch/report_text.h"

namespace quendel {
namespace {

using messages::hex;

// Whether the kRoutineSize bytes that start at `offset` overlap the half-open range [from, to). A
// range that ends exactly at `offset` does not count: with from = 0x80, to = 0x100 and offset =
// 0x100, the test `offset < to` fails.
bool touches(std::size_t offset, std::size_t from, std::size_t to) {
    return offset < to && offset + kRoutineSize > from;
}

// Reads the module header again at `found.offset` through the given view. In the patched view this
// picks up any header bytes the patch overwrites. A stored module's data is its unpacked data, so
// its CRC-16 can be checked directly. A compressed module's CRC-16 covers the unpacked bytes, so
// it can only be marked Broken, and only when changed bytes overlap its packed data.
ModuleState state_of(const ImageView& image, const LhaModule& found, std::size_t offset, bool changed) {
    ModuleState state;
    LhaModule module;
    state.header_good = read_lha_module(image, found.offset, module);
    if (!state.header_good) module = found;  // the data is still where it was
    // The CRC the header claims, taken from the re-read header, or from the layout's record when
    // that header no longer reads.
    state.crc_header = module.crc;
    if (module.stored()) {
        state.crc_value = lha_crc16(image, module.data_offset, module.end);
        state.crc = state.crc_value == module.crc ? CheckState::Good : CheckState::Bad;
    } else {
        state.crc =
            changed && touches(offset, module.data_offset, module.end) ? CheckState::Broken : CheckState::Unknown;
    }
    return state;
}

std::string module_name(const LhaModule& module) {
    return "LHA module \"" + printable_name(module.name) + "\" at " + hex(module.offset);
}

}  // namespace

// Only a change for the worse counts: a header that was already failing, or a CRC-16 that was
// already Bad before the patch, raises nothing here.
bool PatchChecks::module_broken() const {
    return changes && module != nullptr &&
           ((now.header_good && !after.header_good) || (now.crc == CheckState::Good && after.crc == CheckState::Bad) ||
            after.crc == CheckState::Broken);
}

// Both sums are worked out without building the patched image. The routine's old bytes are taken
// out of the whole-image sum and the replacement's bytes added, modulo 256. For example,
// sum_before 0x10, old bytes summing to 0x30 and new bytes to 0x05 give 0x10 - 0x30 + 0x05 = 0xE5.
PatchChecks check_patch(const std::uint8_t* data, std::size_t size, const LhaLayout& layout, std::size_t offset,
                        const Routine& replacement) {
    PatchChecks checks;
    checks.sum_before = byte_sum(data, size);
    checks.sum_after = static_cast<std::uint8_t>(checks.sum_before - byte_sum(data + offset, kRoutineSize) +
                                                 byte_sum(replacement.data(), replacement.size()));
    for (std::size_t i = 0; i < kRoutineSize; ++i)
        checks.changes = checks.changes || data[offset + i] != replacement[i];
    // With an unknown layout only the sums and `changes` are filled in; `module` and `damaged`
    // stay null, and describe_region reports this case.
    if (!layout.recognised) return checks;
    // There is no break, so when the routine overlaps two modules, the last one in the layout's
    // order is the one kept.
    for (const LhaModule& module : layout.modules) {
        if (touches(offset, module.offset, module.end)) checks.module = &module;
    }
    // Damaged headers are only consulted when no valid module overlaps the routine. A claimed_end
    // of 0 means the header's length did not fit the image, so no range can be tested, and the
    // first match wins.
    if (checks.module == nullptr) {
        for (const DamagedHeader& damaged : layout.damaged) {
            if (damaged.claimed_end != 0 && touches(offset, damaged.offset, damaged.claimed_end)) {
                checks.damaged = &damaged;
                break;
            }
        }
        return checks;
    }
    const ImageView before{data, size};
    const ImageView patched{data, size, offset, replacement.data(), replacement.size()};
    // Passing changed = false means the current state can never be Broken. This is why
    // describe_region treats Broken as if it were Unknown.
    checks.now = state_of(before, *checks.module, offset, false);
    checks.after = state_of(patched, *checks.module, offset, checks.changes);
    return checks;
}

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
        case CheckState::Unknown:
        case CheckState::Broken:
            break;
    }
    return line + (unpacked.empty() ? "compressed" : unpacked);
}

// When nothing changes, or no module is involved, the module's header and CRC states are left out.
// A no-op patch or one outside every module leaves them exactly as describe_region reported.
std::string describe_after(const PatchChecks& checks) {
    std::string line = "image sum " + hex(checks.sum_after, 2);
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

// Each inner test repeats one clause of module_broken. A patch that breaks several checks at once
// therefore yields one warning per broken check. The zero-sum warning does not depend on any
// module.
std::vector<std::string> patch_warnings(const PatchChecks& checks) {
    std::vector<std::string> warnings;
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
    if (checks.zero_sum_broken()) {
        warnings.push_back(
            "the image sums to 0 modulo 256 and will not after the patch: if that is a checksum "
            "of its own, the patch breaks it");
    }
    return warnings;
}

}  // namespace quendel
