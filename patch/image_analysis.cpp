// SPDX-License-Identifier: MIT
#include "patch/image_analysis.h"

#include "lzh/lzh.h"

namespace quendel {

// Adds every byte from the module's offset up to, but not including, its end, wrapping modulo 256;
// trailers_of compares this with the byte after a module's terminator.
std::uint8_t module_sum(const std::uint8_t* data, const LhaModule& module) {
    std::uint8_t sum = 0;
    for (std::size_t at = module.offset; at < module.end; ++at) sum = static_cast<std::uint8_t>(sum + data[at]);
    return sum;
}

// Walks the chains in order and, within each, its modules by index, so the first module whose
// unpacked contents hold the routine wins; -1 when none does.
int ImageAnalysis::routine_module() const {
    for (const LhaChain& chain : chains) {
        for (std::size_t i = chain.first; i < chain.first + chain.count; ++i) {
            if (contents[i].has_routine) return static_cast<int>(i);
        }
    }
    return -1;
}

const LhaChain& ImageAnalysis::chain_of(std::size_t index) const {
    for (const LhaChain& chain : chains) {
        if (index >= chain.first && index < chain.first + chain.count) return chain;
    }
    // Only reached for an index outside every chain; it relies on chains holding at least one
    // entry.
    return chains.front();  // every module is in a chain
}

namespace {

// For each module, `next` is where the following module starts, or the image's size for the last
// one, so a trailer never reaches into the next header.
std::vector<ModuleTrailer> trailers_of(const LhaLayout& layout, const std::uint8_t* data, std::size_t size) {
    std::vector<ModuleTrailer> trailers(layout.modules.size());
    for (std::size_t i = 0; i < layout.modules.size(); ++i) {
        const LhaModule& module = layout.modules[i];
        const std::size_t next = i + 1 < layout.modules.size() ? layout.modules[i + 1].offset : size;
        ModuleTrailer& trailer = trailers[i];
        trailer.terminator = module.end < next && data[module.end] == 0;
        // Without a zero terminator, or with no byte after it inside the image, the module has no
        // extra byte.
        if (!trailer.terminator || module.end + 1 >= size) continue;
        // One byte between the archive's end and the next header belongs to
        // the chain; before free space, only a byte that sums the module does.
        const bool sums = data[module.end + 1] == module_sum(data, module);
        // Example: a module ending at 100 with a zero at 100. If the next header is at 102, byte
        // 101 is extra whatever its value. If the next header is at 200, byte 101 is extra only
        // when it equals the module's sum and is not 0xFF.
        trailer.extra = next == module.end + 2 || (sums && data[module.end + 1] != 0xFF && next > module.end + 2);
        trailer.sum_byte = trailer.extra && sums;
    }
    return trailers;
}

std::vector<LhaChain> chains_of(const LhaLayout& layout, const std::vector<ModuleTrailer>& trailers) {
    std::vector<LhaChain> chains;
    for (std::size_t i = 0; i < layout.modules.size(); ++i) {
        const LhaModule& module = layout.modules[i];
        // A module joins the current chain only if it starts exactly where that chain, trailer
        // included, ends. Example: a module at 0..100 with a two-byte trailer ends its chain at
        // 102, so a module at 102 joins it and one at 110 starts a new chain.
        if (chains.empty() || chains.back().end != module.offset) chains.push_back({i, 0, module.offset, 0});
        LhaChain& chain = chains.back();
        ++chain.count;
        chain.end = module.end + trailers[i].size();
    }
    return chains;
}

void unpack(const std::uint8_t* data, const LhaModule& module, ModuleContents& contents, std::size_t& budget,
            const std::atomic<int>* cancel) {
    lzh::Method method;
    if (!lzh::method_from_id(module.method.c_str(), method)) {
        contents.problem = "method " + module.method + " is not one Quendel unpacks";
        return;
    }
    // Checked before decoding, so a header's claimed size can never take more than what is left of
    // the budget shared by all modules.
    if (module.original_size > budget) {
        contents.problem = "not unpacked: the image's modules claim more unpacked bytes than any BIOS has";
        return;
    }
    // Level 1 counts its extended headers in the packed size; the stream follows them.
    const std::uint8_t* packed = data + module.data_offset;
    const std::size_t packed_size = module.end - module.data_offset;
    switch (lzh::decode(method, packed, packed_size, module.original_size, contents.data, cancel)) {
        case lzh::DecodeStatus::Ok:
            break;
        case lzh::DecodeStatus::TooLarge:
            contents.state = UnpackState::Failed;
            contents.problem = "its unpacked size is larger than any BIOS module";
            return;
        case lzh::DecodeStatus::Corrupt:
            contents.state = UnpackState::Failed;
            contents.problem = "its packed data does not unpack";
            contents.data.clear();
            return;
        case lzh::DecodeStatus::Cancelled:
            contents.problem = "interrupted";
            contents.data.clear();
            return;
    }
    // Only a module that decodes uses up budget; failed, refused and cancelled ones leave it as it
    // was.
    budget -= module.original_size;
    contents.crc = lzh::crc16(contents.data.data(), contents.data.size());
    contents.state = contents.crc == module.crc ? UnpackState::Good : UnpackState::BadCrc;
    contents.has_routine = find_routine(contents.data.data(), contents.data.size(), contents.hit);
}

}  // namespace

ImageAnalysis analyse_image(const std::uint8_t* data, std::size_t size, const std::atomic<int>* cancel) {
    ImageAnalysis analysis;
    analysis.size = size;
    analysis.raw_found = find_routine(data, size, analysis.raw_hit);
    analysis.checksum = find_image_checksum(data, size);
    analysis.layout = find_lha_modules(ImageView{data, size}, cancel);
    analysis.cancelled = analysis.layout.cancelled;
    // Contents, trailers and chains are indexed like layout.modules, so they are built after the
    // layout, and chains after trailers.
    analysis.contents.resize(analysis.layout.modules.size());
    analysis.trailers = trailers_of(analysis.layout, data, size);
    analysis.chains = chains_of(analysis.layout, analysis.trailers);
    // The extra allowance is eight times the image's size, capped at kUnpackBudget.
    std::size_t budget = kUnpackBudget + (size < kUnpackBudget / 8 ? 8 * size : kUnpackBudget);
    for (std::size_t i = 0; i < analysis.layout.modules.size() && !analysis.cancelled; ++i) {
        unpack(data, analysis.layout.modules[i], analysis.contents[i], budget, cancel);
        // Checked after each module, so modules after a cancel keep their default contents.
        analysis.cancelled = cancel != nullptr && *cancel != 0;
    }
    return analysis;
}

}  // namespace quendel
