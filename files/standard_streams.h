// SPDX-License-Identifier: MIT
#pragma once

namespace quendel {

/// Whether standard stream `fd` (0 to 2) was closed when the program started,
/// as reserve_standard_streams() found it.
bool standard_stream_closed_at_start(int fd);

}  // namespace quendel
