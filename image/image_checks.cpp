// SPDX-License-Identifier: MIT
#include "image/image_checks.h"

namespace quendel {
namespace {

bool touches(std::size_t offset, std::size_t from, std::size_t to) {
    return offset < to && offset + kRoutineSize > from;
}

ModuleState state_of(const ImageView& image, const LhaModule& found, std::size_t offset, bool changed) {
    ModuleState state;
    LhaModule module;
    state.header_good = read_lha_module(image, found.offset, module);
    if (!state.header_good) module = found;  // the data is still where it was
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

}  // namespace

bool PatchChecks::module_broken() const {
    return changes && module != nullptr &&
           ((now.header_good && !after.header_good) || (now.crc == CheckState::Good && after.crc == CheckState::Bad) ||
            after.crc == CheckState::Broken);
}

PatchChecks check_patch(const std::uint8_t* data, std::size_t size, const LhaLayout& layout, std::size_t offset,
                        const Routine& replacement) {
    PatchChecks checks;
    checks.sum_before = byte_sum(data, size);
    checks.sum_after = static_cast<std::uint8_t>(checks.sum_before - byte_sum(data + offset, kRoutineSize) +
                                                 byte_sum(replacement.data(), replacement.size()));
    for (std::size_t i = 0; i < kRoutineSize; ++i)
        checks.changes = checks.changes || data[offset + i] != replacement[i];
    if (!layout.recognised) return checks;
    for (const LhaModule& module : layout.modules) {
        if (touches(offset, module.offset, module.end)) checks.module = &module;
    }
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
    checks.now = state_of(before, *checks.module, offset, false);
    checks.after = state_of(patched, *checks.module, offset, checks.changes);
    return checks;
}

}  // namespace quendel
