// SPDX-License-Identifier: MIT
#include "image/image_analysis.h"

#include <algorithm>
#include <initializer_list>

#include "image/byte_sum.h"
#include "lzh/lzh.h"

namespace quendel {

std::uint8_t module_sum(const std::uint8_t* data, const LhaModule& module) {
    return byte_sum(data + module.offset, module.end - module.offset);
}

int ImageAnalysis::routine_module() const {
    for (const LhaChain& chain : chains) {
        for (std::size_t i = chain.first; i < chain.first + chain.count; ++i) {
            if (contents[i].has_routine) return static_cast<int>(i);
        }
    }
    return -1;
}

int ImageAnalysis::module_at(std::size_t from, std::size_t to) const {
    for (std::size_t i = 0; i < layout.modules.size(); ++i) {
        const std::size_t end = layout.modules[i].end + trailers[i].size();
        if (from < end && to > layout.modules[i].offset) return static_cast<int>(i);
    }
    return -1;
}

std::string archive_kind(const ImageAnalysis& analysis, const std::uint8_t* data) {
    const std::size_t size = analysis.size;
    const auto starts = [&](std::initializer_list<std::uint8_t> magic) {
        return size >= magic.size() && std::equal(magic.begin(), magic.end(), data);
    };
    if (starts({'P', 'K', 3, 4}) || starts({'P', 'K', 5, 6})) return "a ZIP archive";
    if (starts({0x1F, 0x8B})) return "a gzip file";
    // An archive is its modules and its closing 0 byte; a BIOS has its boot
    // block and the code that unpacks them as well.
    const std::vector<LhaChain>& chains = analysis.chains;
    if (chains.size() == 1 && chains[0].start == 0 && chains[0].end + 1 >= size && !analysis.decompression) {
        return "an LHA archive";
    }
    return "";
}

bool flash_chip_size(std::uint64_t size) {
    return size >= (64u << 10) && size <= (4u << 20) && (size & (size - 1)) == 0;
}

const LhaChain& ImageAnalysis::chain_of(std::size_t index) const {
    for (const LhaChain& chain : chains) {
        if (index >= chain.first && index < chain.first + chain.count) return chain;
    }
    return chains.front();  // every module is in a chain
}

namespace {

std::vector<ModuleTrailer> trailers_of(const LhaLayout& layout, const std::uint8_t* data, std::size_t size) {
    std::vector<ModuleTrailer> trailers(layout.modules.size());
    for (std::size_t i = 0; i < layout.modules.size(); ++i) {
        const LhaModule& module = layout.modules[i];
        const std::size_t next = i + 1 < layout.modules.size() ? layout.modules[i + 1].offset : size;
        ModuleTrailer& trailer = trailers[i];
        trailer.terminator = module.end < next && data[module.end] == 0;
        if (!trailer.terminator || module.end + 1 >= size) continue;
        // One byte between the archive's end and the next header belongs to
        // the chain; before free space, only a byte that sums the module does,
        // 0xff too: the boot block checks the sum whatever its value.
        const bool sums = data[module.end + 1] == module_sum(data, module);
        trailer.extra = next == module.end + 2 || (sums && next > module.end + 2);
        trailer.sum_byte = trailer.extra && sums;
        trailer.value = data[module.end + 1];
    }
    return trailers;
}

std::vector<LhaChain> chains_of(const LhaLayout& layout, const std::vector<ModuleTrailer>& trailers) {
    std::vector<LhaChain> chains;
    for (std::size_t i = 0; i < layout.modules.size(); ++i) {
        const LhaModule& module = layout.modules[i];
        if (chains.empty() || chains.back().end != module.offset) chains.push_back({i, 0, module.offset, 0});
        LhaChain& chain = chains.back();
        ++chain.count;
        chain.end = module.end + trailers[i].size();
    }
    return chains;
}

void unpack(const std::uint8_t* data, const LhaModule& module, ModuleContents& contents, std::size_t& budget,
            Cancel cancel) {
    lzh::Method method;
    if (!lzh::method_from_id(module.method.c_str(), method)) {
        contents.problem = "method " + module.method + " is not one Quendel unpacks";
        return;
    }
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
    budget -= module.original_size;
    contents.crc = lzh::crc16(contents.data.data(), contents.data.size());
    contents.state = contents.crc == module.crc ? UnpackState::Good : UnpackState::BadCrc;
    contents.hits = find_all_routines(contents.data.data(), contents.data.size());
    contents.has_routine = !contents.hits.empty();
    if (contents.has_routine) contents.hit = contents.hits.front();
}

}  // namespace

ImageAnalysis analyse_layout(const std::uint8_t* data, std::size_t size, const Cancel& cancel) {
    ImageAnalysis analysis;
    analysis.size = size;
    analysis.layout = find_lha_modules(ImageView{data, size}, cancel);
    analysis.cancelled = analysis.layout.cancelled;
    analysis.contents.resize(analysis.layout.modules.size());
    analysis.trailers = trailers_of(analysis.layout, data, size);
    analysis.chains = chains_of(analysis.layout, analysis.trailers);
    analysis.decompression = find_decompression_page(data, size, analysis.decompression_page);
    // A byte inside a module is the module's, whatever sum it happens to match.
    // The page is searched for once: the sums lie in it.
    const std::vector<ImageSum> sums =
        analysis.decompression ? image_sums_at(data, analysis.decompression_page) : std::vector<ImageSum>{};
    for (const ImageSum& sum : sums) {
        if (analysis.module_at(sum.offset, sum.offset + 1) < 0) analysis.sums.push_back(sum);
    }
    return analysis;
}

ImageAnalysis analyse_image(const std::uint8_t* data, std::size_t size, const Cancel& cancel, Unpacking unpacking) {
    ImageAnalysis analysis = analyse_layout(data, size, cancel);
    analysis.raw_hits = find_all_routines(data, size);
    analysis.raw_found = !analysis.raw_hits.empty();
    if (analysis.raw_found) analysis.raw_hit = analysis.raw_hits.front();
    if (analysis.raw_found && unpacking == Unpacking::UnlessRaw) {
        for (ModuleContents& contents : analysis.contents) contents.problem = "not unpacked: the routine is raw";
        return analysis;
    }
    std::size_t budget = unpack_budget(size);
    bool holder = false;
    for (std::size_t i = 0; i < analysis.layout.modules.size() && !analysis.cancelled; ++i) {
        ModuleContents& contents = analysis.contents[i];
        unpack(data, analysis.layout.modules[i], contents, budget, cancel);
        analysis.cancelled = cancel.raised();
        // Only what --repack may patch is kept whole: the first module to hold
        // the routine, and stored ones, whose data is their own bytes in the image.
        const bool kept = analysis.layout.modules[i].stored() || (contents.has_routine && !holder);
        if (!kept) std::vector<std::uint8_t>().swap(contents.data);
        holder = holder || contents.has_routine;
    }
    return analysis;
}

}  // namespace quendel
