// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdint>

#include "files/file_system.h"
#include "files/standard_streams.h"

namespace quendel {
namespace {

// Standard streams 0 to 2 the program was started without.
bool g_closed_at_start[3] = {};

// Whether a standard handle leads anywhere: none at all, or one that is not
// open in this process (the C runtime then keeps -1 or -2), does not.
bool usable(HANDLE handle) {
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE || handle == reinterpret_cast<HANDLE>(-2)) return false;
    SetLastError(NO_ERROR);
    return GetFileType(handle) != FILE_TYPE_UNKNOWN || GetLastError() == NO_ERROR;
}

}  // namespace

bool standard_stream_closed_at_start(int fd) {
    return fd >= 0 && fd <= 2 && g_closed_at_start[fd];
}

// A closed standard stream gets NUL, opened the wrong way round so any use
// of it fails rather than reading or writing something. The handle value
// the program was started with may be given out again to a file it opens;
// the runtime's own messages go to the standard handles, so those are
// replaced too.
void reserve_standard_streams() {
    const DWORD ids[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    for (int fd = 0; fd <= 2; ++fd) {
        if (usable(reinterpret_cast<HANDLE>(_get_osfhandle(fd)))) continue;
        g_closed_at_start[fd] = true;
        HANDLE stand_in =
            CreateFileW(L"NUL", fd == 0 ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (stand_in == INVALID_HANDLE_VALUE) continue;
        const int other = _open_osfhandle(reinterpret_cast<std::intptr_t>(stand_in), fd == 0 ? _O_WRONLY : _O_RDONLY);
        if (other < 0) {
            CloseHandle(stand_in);
            continue;
        }
        if (_dup2(other, fd) == 0) SetStdHandle(ids[fd], reinterpret_cast<HANDLE>(_get_osfhandle(fd)));
        _close(other);
    }
}

}  // namespace quendel
