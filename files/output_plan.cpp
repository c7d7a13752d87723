// SPDX-License-Identifier: MIT
#include "files/output_plan.h"

namespace quendel {

OutputPlan choose_output_plan(const OutputFacts& facts) {
    // A file whose size reads as 0 may still have content (/proc/self/environ):
    // it is read as a stream, as --check reads it.
    const bool seekable = facts.input_kind == FileKind::Regular && !facts.input_is_stdin && facts.input_size > 0;
    if (seekable) return facts.output_direct ? OutputPlan::LocateThenStream : OutputPlan::CopyAndPatch;
    return facts.output_direct ? OutputPlan::StreamDirectly : OutputPlan::StreamToTemporary;
}

}  // namespace quendel
