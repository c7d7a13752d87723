// SPDX-License-Identifier: MIT
#include <windows.h>

#include "tests/system_cpu_info.h"

namespace quendel::test {

// Windows keeps the vendor and the nominal clock of each processor in the
// registry; it reports no cache sizes there.
SystemCpuInfo system_cpu_info() {
    SystemCpuInfo info;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0", 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return info;
    char vendor[64] = {};
    DWORD size = sizeof vendor - 1;
    if (RegQueryValueExA(key, "VendorIdentifier", nullptr, nullptr, reinterpret_cast<BYTE*>(vendor), &size) ==
        ERROR_SUCCESS)
        info.vendor = vendor;
    DWORD mhz = 0;
    size = sizeof mhz;
    if (RegQueryValueExA(key, "~MHz", nullptr, nullptr, reinterpret_cast<BYTE*>(&mhz), &size) == ERROR_SUCCESS)
        info.mhz = mhz;
    RegCloseKey(key);
    return info;
}

}  // namespace quendel::test
