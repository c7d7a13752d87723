// SPDX-License-Identifier: MIT
#pragma once
// Huffman codes for the encoder: code lengths no longer than the format
// allows, and the canonical codes the decoder derives from them.

#include <cstdint>

namespace quendel::lzh {

/// Code lengths for `count` symbols (at most format::kCodeSymbols) with the given frequencies, none over `max_length`;
/// unused symbols get 0. A lone used symbol gets length 1 (the block writer sends it as a code of no bits).
void code_lengths(const std::uint32_t* frequencies, int count, int max_length, std::uint8_t* lengths);

/// Canonical codes: shorter codes first, and within one length in symbol order.
void canonical_codes(const std::uint8_t* lengths, int count, std::uint16_t* codes);

}  // namespace quendel::lzh
