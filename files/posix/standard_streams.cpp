// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "files/file_system.h"
#include "files/standard_streams.h"

namespace quendel {
namespace {

// Descriptors 0 to 2 that were closed when the program started.
bool g_closed_at_start[3] = {};

}  // namespace

bool standard_stream_closed_at_start(int fd) {
    return fd >= 0 && fd <= 2 && g_closed_at_start[fd];
}

// As coreutils does: a closed standard descriptor gets /dev/null, opened the
// wrong way round so any use of it fails instead of reading or writing
// something, and the program's own files never land on 0, 1 or 2.
void reserve_standard_streams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int stand_in = ::open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
        if (stand_in != fd) {
            // Lower descriptors are open, so this can only be a failed open.
            if (stand_in >= 0) ::close(stand_in);
            std::abort();
        }
        g_closed_at_start[fd] = true;
    }
}

}  // namespace quendel
