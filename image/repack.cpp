// SPDX-License-Identifier: MIT
#include "image/repack.h"

#include <algorithm>
#include <memory>

#include "image/lha.h"
#include "image/messages.h"
#include "image/report_text.h"
#include "lzh/lzh.h"

namespace quendel {
namespace {

using messages::hex;

// The bytes a run may change: the span, the routine's 22 raw bytes, and the
// bytes it mended.
bool may_change(const RepackSummary& summary, std::size_t at) {
    // Inside a module, every byte of the chain's span may change; outside, only the routine's
    // bytes, tested with unsigned wrap so bytes before the hit fail too: with the hit at 0x1000,
    // 0x1015 gives 21 and passes, while 0x0fff wraps to a huge value and fails.
    if (summary.in_module ? at >= summary.span_start && at < summary.span_end
                          : at - summary.hit.offset < kRoutineSize) {
        return true;
    }
    // Any other byte passes only when a sum byte or a module's sum byte was recorded as mended
    // there.
    return std::any_of(summary.mended.begin(), summary.mended.end(),
                       [at](const MendedByte& mended) { return mended.offset == at; });
}

// A module's unpacked data with the routine at `at` replaced, without a copy of it.
struct PatchedData {
    // Holds references, so the module's unpacked data and the replacement must outlive it.
    const std::vector<std::uint8_t>& data;
    std::size_t at;
    const Routine& routine;

    // The size test comes first, so the three comparisons never read past `other`: the bytes
    // before the routine, the replacement, then the bytes after it.
    bool equals(const std::vector<std::uint8_t>& other) const {
        const auto begin = data.begin();
        const auto routine_at = static_cast<std::ptrdiff_t>(at);
        const auto after = static_cast<std::ptrdiff_t>(at + kRoutineSize);
        return other.size() == data.size() && std::equal(begin, begin + routine_at, other.begin()) &&
               std::equal(routine.begin(), routine.end(), other.begin() + routine_at) &&
               std::equal(begin + after, data.end(), other.begin() + after);
    }
    // The CRC-16 run through the same three pieces equals the CRC-16 of a patched copy; it needs
    // at + kRoutineSize within the data, which repack_module_each checks before any packing.
    std::uint16_t crc() const {
        std::uint16_t crc = lzh::crc16(data.data(), at);
        crc = lzh::crc16(routine.data(), routine.size(), crc);
        return lzh::crc16(data.data() + at + kRoutineSize, data.size() - at - kRoutineSize, crc);
    }
};

// The new image must say, from its own bytes, what the old one said with the
// routine changed: the same modules in the same chains, each byte for byte
// as it was (so it unpacks as before) but the repacked one, which must
// unpack to `patched` with its CRC-16 right; every sum that held still
// holds, and no other byte changed. Only that module is unpacked again.
std::string mismatch(const std::uint8_t* old_data, const ImageAnalysis& before, const std::vector<std::uint8_t>& image,
                     const RepackSummary& summary, const PatchedData* patched, const Cancel& cancel) {
    // The new image is read from scratch, so what follows judges only its own bytes.
    const ImageAnalysis after = analyse_layout(image.data(), image.size(), cancel);
    if (after.layout.modules.size() != before.layout.modules.size()) return "the number of modules changed";
    // No module moves in a raw repack, so the chain is only looked up for a module repack.
    const LhaChain* chain = summary.in_module ? &before.chain_of(summary.module) : nullptr;
    for (std::size_t i = 0; i < after.layout.modules.size(); ++i) {
        const LhaModule& old_module = before.layout.modules[i];
        const LhaModule& new_module = after.layout.modules[i];
        const std::string which = "module " + std::to_string(i + 1);
        // The byte after each module must stay as it was, and a sum byte that was there must still
        // be found.
        if (after.trailers[i].terminator != before.trailers[i].terminator ||
            after.trailers[i].extra != before.trailers[i].extra ||
            (before.trailers[i].sum_byte && !after.trailers[i].sum_byte)) {
            return which + " is no longer followed as it was (its end byte or its sum)";
        }
        // Only modules after the repacked one inside its chain move, by the shift: with the chain
        // at indices 1 to 3 and module 1 repacked, modules 2 and 3 move and module 4 does not; a
        // shift of -0x40 takes 0x5000 to 0x4fc0.
        const bool moves = chain != nullptr && i > summary.module && i < chain->first + chain->count;
        const std::size_t expected =
            moves ? static_cast<std::size_t>(static_cast<long long>(old_module.offset) + summary.shift)
                  : old_module.offset;
        if (new_module.offset != expected) return which + " is not where it should be";
        if (summary.in_module && i == summary.module) {
            lzh::Method method;
            std::vector<std::uint8_t> unpacked;
            // The repacked module is unpacked from its new bytes and compared piece by piece with
            // the patched data, then its header's CRC-16 with the patched data's.
            const bool unpacks =
                lzh::method_from_id(new_module.method.c_str(), method) &&
                lzh::decode(method, image.data() + new_module.data_offset, new_module.end - new_module.data_offset,
                            new_module.original_size, unpacked, cancel) == lzh::DecodeStatus::Ok;
            if (!unpacks || patched == nullptr || !patched->equals(unpacked)) {
                return which + " does not unpack to the patched data";
            }
            if (new_module.crc != patched->crc()) return which + " does not carry the patched data's CRC-16";
            // Its bytes differ by design, so the byte comparison below is skipped.
            continue;
        }
        // Any other module must be as long as before and hold the same bytes, read from its old
        // place and from its new one.
        if (new_module.end - new_module.offset != old_module.end - old_module.offset ||
            !std::equal(old_data + old_module.offset, old_data + old_module.end,
                        image.begin() + static_cast<std::ptrdiff_t>(new_module.offset))) {
            return which + " changed";
        }
    }
    // Every byte outside may_change must be unchanged.
    for (std::size_t at = 0; at < image.size(); ++at) {
        if (image[at] != old_data[at] && !may_change(summary, at))
            return "a byte it should not touch changed at " + hex(at);
    }
    // Each sum the old image held is recomputed on the new one.
    for (const ImageSum& sum : before.sums) {
        if (sum_for(image.data(), sum) != image[sum.offset]) return "the " + sum_title(sum) + " no longer holds";
    }
    // Empty means no mismatch; finish takes it as success.
    return "";
}

// Every sum the image keeps made right in `image`, in the order that leaves
// each right: a block's sum after the bytes inside its block.
void mend_sums(std::vector<std::uint8_t>& image, const ImageAnalysis& analysis, RepackSummary& summary) {
    // The sums come in the order their ranges nest, each taking in the earlier ones' bytes, so
    // mending in that order leaves every one right; each byte's old and new value is kept for the
    // report.
    for (const ImageSum& sum : analysis.sums) {
        MendedByte mended{sum_title(sum), sum.offset, image[sum.offset], sum_for(image.data(), sum)};
        image[sum.offset] = mended.after;
        summary.mended.push_back(mended);
    }
}

// The checked image, or why there is none.
RepackResult finish(RepackResult result, const std::uint8_t* data, const ImageAnalysis& analysis,
                    const PatchedData* patched, const Cancel& cancel) {
    // Cancellation is tested first, since a cancelled walk can stop early and look like a
    // mismatch; on anything but success the image is dropped, so no unchecked bytes leave.
    result.problem = mismatch(data, analysis, result.image, result.summary, patched, cancel);
    if (cancel.raised()) {
        result.status = RepackStatus::Cancelled;
    } else if (!result.problem.empty()) {
        result.status = RepackStatus::Mismatch;
    } else {
        result.status = RepackStatus::Repacked;
        return result;
    }
    result.image.clear();
    return result;
}

// The raw routine at `hit`, outside every module, replaced in place.
RepackResult repack_raw(const std::uint8_t* data, std::size_t size, const ImageAnalysis& analysis,
                        const Routine& replacement, const Cancel& cancel) {
    RepackResult result;
    RepackSummary& summary = result.summary;
    summary.hit = analysis.raw_hit;
    const auto at = static_cast<std::size_t>(summary.hit.offset);
    for (const ImageSum& sum : analysis.sums) {
        // A sum byte inside the routine's bytes is refused before any copy: mending it would
        // change a byte of the routine just written.
        if (sum.offset - at < kRoutineSize) {
            result.status = RepackStatus::Refused;
            result.problem = "the routine's bytes take in the " + sum_title(sum);
            return result;
        }
    }
    // Copy, overwrite the routine's bytes, then mend; the check runs with no patched data, since
    // no module is repacked.
    result.image.assign(data, data + size);
    std::copy(replacement.begin(), replacement.end(), result.image.begin() + static_cast<std::ptrdiff_t>(at));
    mend_sums(result.image, analysis, summary);
    return finish(std::move(result), data, analysis, nullptr, cancel);
}

// Module `index` with the routine replaced, from its packing made once.
RepackResult repack_packed(const std::uint8_t* data, std::size_t size, const ImageAnalysis& analysis, std::size_t index,
                           const lzh::Lh5Packing* packing, const Routine& replacement, const Cancel& cancel) {
    RepackResult result;
    const LhaModule& module = analysis.layout.modules[index];
    const ModuleContents& contents = analysis.contents[index];
    const LhaChain& chain = analysis.chain_of(index);
    RepackSummary& summary = result.summary;
    summary.module = index;
    summary.name = module.name;
    summary.method = module.method;
    summary.header_offset = module.offset;
    summary.in_module = true;
    summary.hit = contents.hit;
    summary.packed_before = module.end - module.data_offset;

    // The hit's offset counts within the unpacked data, not the image.
    const PatchedData patched{contents.data, static_cast<std::size_t>(contents.hit.offset), replacement};
    std::vector<std::uint8_t> packed;
    // A null packing comes only for a stored module, for which repack_module_each makes none.
    if (packing == nullptr) {
        // Stored: the data as it is.
        packed = contents.data;
        std::copy(replacement.begin(), replacement.end(), packed.begin() + static_cast<std::ptrdiff_t>(patched.at));
    } else {
        // The packing made once with the routine's bytes left open is filled with this
        // replacement.
        packed = packing->pack(replacement.data());
    }
    summary.packed_after = packed.size();

    // The header runs to the first packed byte, so a level-1 header's extended headers come along;
    // its packed size, data CRC-16 and own check are written anew.
    std::vector<std::uint8_t> header(data + module.offset, data + module.data_offset);
    if (!rewrite_lha_header(header, module, packed.size(), patched.crc())) {
        result.problem = "its header could not be written anew";
        return result;
    }
    const ModuleTrailer& trailer = analysis.trailers[index];
    // The chain is rebuilt in memory: its bytes before this module unchanged, the new header and
    // packed data, the trailer, then the chain's rest.
    std::vector<std::uint8_t> new_chain(data + chain.start, data + module.offset);
    new_chain.insert(new_chain.end(), header.begin(), header.end());
    new_chain.insert(new_chain.end(), packed.begin(), packed.end());
    if (trailer.terminator) new_chain.push_back(0);
    if (trailer.sum_byte) {
        // The boot block checks it before it unpacks anything.
        LhaModule moved = module;
        // module_sum reads new_chain, so the moved module's offsets count from the chain's start;
        // the recorded mend names the byte's place in the image and the byte that stood at
        // module.end + 1 before.
        moved.offset = module.offset - chain.start;
        moved.end = moved.offset + header.size() + packed.size();
        new_chain.push_back(module_sum(new_chain.data(), moved));
        summary.mended.push_back({"sum byte of module \"" + printable_name(module.name) + "\"",
                                  chain.start + new_chain.size() - 1, data[module.end + 1], new_chain.back()});
    } else if (trailer.extra) {
        // A byte of a rule Quendel does not know: kept, and said so.
        new_chain.push_back(data[module.end + 1]);
        // Its value and the sum module_sum gives over the old module are kept so the report can
        // show both.
        summary.unknown_trailer = true;
        summary.trailer_offset = module.end + 1;
        summary.trailer_value = data[module.end + 1];
        summary.trailer_sum = module_sum(data, module);
    }
    // The rest of the chain starts after the old trailer, trailer.size() bytes past the old
    // module's end.
    new_chain.insert(new_chain.end(), data + module.end + trailer.size(), data + chain.end);

    const std::size_t old_end = chain.end;
    const std::size_t new_end = chain.start + new_chain.size();
    // Signed: a chain whose end goes from 0x8000 to 0x7fc0 shifts by -0x40.
    summary.shift = static_cast<long long>(new_end) - static_cast<long long>(old_end);
    // Modules after this one in its chain: with first 1, count 3 and index 1, that is 1 + 3 - 1 -
    // 1 = 2.
    summary.moved = chain.first + chain.count - index - 1;
    summary.span_start = chain.start;
    // The larger end, so a shrinking chain's freed tail lies inside the span that may change.
    summary.span_end = std::max(old_end, new_end);
    if (new_end > size) {
        result.status = RepackStatus::DoesNotFit;
        result.problem = "the chain would run past the image's end";
        return result;
    }
    // A growing chain may take only free bytes, each 0xFF; for a shrinking one this loop is empty.
    for (std::size_t at = old_end; at < new_end; ++at) {
        if (data[at] != 0xFF) {
            result.status = RepackStatus::DoesNotFit;
            result.problem = "the chain would grow over the byte at " + hex(at) + ", which is not free (0xff)";
            return result;
        }
    }
    // No sum byte may lie in the span, since the chain's new bytes or the free fill would
    // overwrite it.
    for (const ImageSum& sum : analysis.sums) {
        if (sum.offset >= summary.span_start && sum.offset < summary.span_end) {
            result.status = RepackStatus::DoesNotFit;
            result.problem = "the chain would reach the " + sum_title(sum);
            return result;
        }
    }

    std::vector<std::uint8_t>& image = result.image;
    image.assign(data, data + size);
    std::copy(new_chain.begin(), new_chain.end(), image.begin() + static_cast<std::ptrdiff_t>(chain.start));
    // The freed tail is made free again; when the chain grew, new_end equals span_end and nothing
    // is filled.
    std::fill(image.begin() + static_cast<std::ptrdiff_t>(new_end),
              image.begin() + static_cast<std::ptrdiff_t>(summary.span_end), 0xFF);
    // Sums are mended only once the chain is in place, since their ranges may take in its bytes.
    mend_sums(image, analysis, summary);
    return finish(std::move(result), data, analysis, &patched, cancel);
}

}  // namespace

RepackChoice choose_repack(const ImageAnalysis& analysis) {
    RepackChoice choice;
    const int holder = analysis.routine_module();
    // A raw hit is weighed first: outside every module it is patched in place.
    if (analysis.raw_found) {
        const auto at = static_cast<std::size_t>(analysis.raw_hit.offset);
        const int around = analysis.module_at(at, at + kRoutineSize);
        if (around < 0) {
            choice.target = RepackTarget::Raw;
            return choice;
        }
        const auto index = static_cast<std::size_t>(around);
        const LhaModule& module = analysis.layout.modules[index];
        const ModuleContents& contents = analysis.contents[index];
        // A stored module's data is its unpacked data: stored again, its CRC-16 is right.
        const bool in_stored_data = module.stored() && at >= module.data_offset && at + kRoutineSize <= module.end &&
                                    contents.state == UnpackState::Good && contents.has_routine &&
                                    module.data_offset + contents.hit.offset == at;
        // The hit must be the very routine found in the unpacked data, at data_offset plus the
        // hit's offset, so the stored module is repacked rather than its bytes patched.
        if (in_stored_data) {
            choice.target = RepackTarget::Module;
            choice.module = index;
            return choice;
        }
        // A raw hit in a module's header or packed bytes is refused only when no module's unpacked
        // data holds the routine; otherwise that module is chosen below.
        if (holder < 0) {
            choice.target = RepackTarget::Refused;
            choice.problem = "the routine at " + hex(at) + " lies in the " +
                             (at < module.data_offset ? std::string("header") : std::string("packed bytes")) +
                             " of module \"" + printable_name(module.name) + "\" at " + hex(module.offset) +
                             ", not in its unpacked data: patched there, the module would no longer unpack";
            return choice;
        }
    }
    // Neither a raw hit nor a holder: the choice is returned as made.
    if (holder < 0) return choice;
    choice.module = static_cast<std::size_t>(holder);
    // A holder is used only when it unpacked with its CRC-16 right.
    if (analysis.contents[choice.module].state != UnpackState::Good) {
        choice.target = RepackTarget::Refused;
        choice.problem = "the module \"" + printable_name(analysis.layout.modules[choice.module].name) + "\" at " +
                         hex(analysis.layout.modules[choice.module].offset) +
                         " that holds the routine does not unpack with its CRC-16 right; it is left alone";
        return choice;
    }
    choice.target = RepackTarget::Module;
    return choice;
}

void repack_each(const std::uint8_t* data, std::size_t size, const ImageAnalysis& analysis, const RepackChoice& choice,
                 const std::vector<Routine>& replacements, const RepackEach& each, const Cancel& cancel) {
    const auto refuse_all = [&](const RepackResult& refused) {
        for (std::size_t i = 0; i < replacements.size(); ++i) each(i, refused);
    };
    RepackResult refused;
    refused.status = RepackStatus::Refused;
    // The boot block sums the decompression code's block before it calls it:
    // a sum Quendel cannot find is one it cannot keep.
    const bool block_sum = std::any_of(analysis.sums.begin(), analysis.sums.end(),
                                       [](const ImageSum& sum) { return sum.kind != SumKind::Image; });
    // With the decompression code present and no such sum, every replacement gets the same refusal
    // before any target is tried.
    if (analysis.decompression && !block_sum) {
        refused.problem = "the image holds Award's decompression code at " + hex(analysis.decompression_page) +
                          ", but no rule Quendel knows for the sum the boot block keeps of it holds (" +
                          hex(analysis.decompression_page + 0xFFF) +
                          " is neither the sum of its page nor of its "
                          "block): it could not be kept";
        refuse_all(refused);
        return;
    }
    switch (choice.target) {
        case RepackTarget::Raw:
            // Each raw replacement copies and checks the whole image on its own.
            for (std::size_t i = 0; i < replacements.size(); ++i) {
                each(i, repack_raw(data, size, analysis, replacements[i], cancel));
            }
            return;
        case RepackTarget::Module:
            repack_module_each(data, size, analysis, choice.module, replacements, each, cancel);
            return;
        // Both carry their reason in the choice, which is handed to every replacement.
        case RepackTarget::NotFound:
        case RepackTarget::Refused:
            break;
    }
    refused.problem = choice.problem;
    refuse_all(refused);
}

// One replacement through repack_each; the callback keeps its only result.
RepackResult repack_image(const std::uint8_t* data, std::size_t size, const ImageAnalysis& analysis,
                          const RepackChoice& choice, const Routine& replacement, const Cancel& cancel) {
    RepackResult result;
    repack_each(
        data, size, analysis, choice, {replacement}, [&](std::size_t, RepackResult made) { result = std::move(made); },
        cancel);
    return result;
}

std::optional<RepackResult> repack_routine(const std::uint8_t* data, std::size_t size, const ImageAnalysis& analysis,
                                           const Routine& replacement, const Cancel& cancel) {
    const RepackChoice choice = choose_repack(analysis);
    // Only NotFound gives no result; a refusal is still returned with its reason.
    if (choice.target == RepackTarget::NotFound) return std::nullopt;
    return repack_image(data, size, analysis, choice, replacement, cancel);
}

void repack_module_each(const std::uint8_t* data, std::size_t size, const ImageAnalysis& analysis, std::size_t index,
                        const std::vector<Routine>& replacements, const RepackEach& each, const Cancel& cancel) {
    const LhaModule& module = analysis.layout.modules[index];
    const ModuleContents& contents = analysis.contents[index];
    // The unpacked data must be whole and hold the routine's bytes, or PatchedData would read past
    // it.
    if (contents.data.size() != module.original_size || contents.hit.offset + kRoutineSize > contents.data.size()) {
        // A fault of the caller's, never the image's: refused, not patched.
        RepackResult lost;
        lost.status = RepackStatus::Refused;
        lost.problem = "the unpacked data of module \"" + printable_name(module.name) + "\" was not kept";
        for (std::size_t i = 0; i < replacements.size(); ++i) each(i, lost);
        return;
    }
    lzh::Method method;
    // Only stored and -lh5- modules are packed; any other method is Unsupported for every
    // replacement.
    if (!lzh::method_from_id(module.method.c_str(), method) ||
        (method != lzh::Method::Stored && method != lzh::Method::Lh5)) {
        RepackResult unsupported;
        unsupported.status = RepackStatus::Unsupported;
        unsupported.summary.name = module.name;
        unsupported.summary.header_offset = module.offset;
        unsupported.problem = "Quendel packs -lh5- and stored modules only, and this one is " + module.method;
        for (std::size_t i = 0; i < replacements.size(); ++i) each(i, unsupported);
        return;
    }
    // The routine's bytes are left open: one parse of the module packs it
    // with any of them, so each divider's image is what --check said of it.
    std::unique_ptr<lzh::Lh5Packing> packing;
    if (method == lzh::Method::Lh5) {
        // The open positions are the routine's offsets in the unpacked data: with the hit at
        // 0x300, 0x300 through 0x315.
        std::vector<std::size_t> open(kRoutineSize);
        for (std::size_t i = 0; i < kRoutineSize; ++i) open[i] = static_cast<std::size_t>(contents.hit.offset) + i;
        // Parsed once, the packing is shared by every replacement below.
        packing = std::make_unique<lzh::Lh5Packing>(contents.data.data(), contents.data.size(), open, cancel);
    }
    for (std::size_t i = 0; i < replacements.size(); ++i) {
        // A cancel, during the parse or later, still reports each remaining index, as Cancelled,
        // so callers get one result per replacement.
        if ((packing != nullptr && packing->cancelled()) || cancel.raised()) {
            RepackResult cancelled;
            cancelled.status = RepackStatus::Cancelled;
            each(i, std::move(cancelled));
            continue;
        }
        each(i, repack_packed(data, size, analysis, index, packing.get(), replacements[i], cancel));
    }
}

// One replacement through repack_module_each, keeping its result.
RepackResult repack_module(const std::uint8_t* data, std::size_t size, const ImageAnalysis& analysis, std::size_t index,
                           const Routine& replacement, const Cancel& cancel) {
    RepackResult result;
    repack_module_each(
        data, size, analysis, index, {replacement}, [&](std::size_t, RepackResult made) { result = std::move(made); },
        cancel);
    return result;
}

}  // namespace quendel
