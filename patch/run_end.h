// SPDX-License-Identifier: MIT
#pragma once
// How a step of applying ended, before it is put into words: examining the
// input and writing the output each answer with one of these.

#include <string>
#include <utility>

#include "patch/routines/search.h"

namespace quendel {

struct RunEnd {
    enum class Kind {
        Patched,        ///< the image holds the routine rewritten at `hit`
        Refused,        ///< `text` is the warning; nothing was written
        NotFound,       ///< no routine to rewrite
        ReadFailed,     ///< the input, for `reason`
        WriteFailed,    ///< the output, for `reason`
        Interrupted,    ///< the cancel flag; said by the caller, not here
        RepackRefused,  ///< `text` says why
    };
    Kind kind = Kind::Refused;
    std::string text;
    std::string reason;  ///< the system's words for a failed open, read or write
    RoutineHit hit;

    static RunEnd patched(const RoutineHit& hit) { return {Kind::Patched, "", "", hit}; }
    static RunEnd refused(std::string text, std::string reason) {
        return {Kind::Refused, std::move(text), std::move(reason), {}};
    }
    static RunEnd read_failed(std::string reason) { return {Kind::ReadFailed, "", std::move(reason), {}}; }
    static RunEnd write_failed(std::string reason) { return {Kind::WriteFailed, "", std::move(reason), {}}; }
    static RunEnd not_found() { return {Kind::NotFound, "", "", {}}; }
    static RunEnd interrupted() { return {Kind::Interrupted, "", "", {}}; }
    static RunEnd repack_refused(std::string text) { return {Kind::RepackRefused, std::move(text), "", {}}; }
    /// The file was read again and its routine was not where the first look found it.
    static RunEnd routine_moved() {
        return read_failed("the routine was elsewhere when the file was read a second time");
    }
    bool is_patched() const { return kind == Kind::Patched; }
};

}  // namespace quendel
