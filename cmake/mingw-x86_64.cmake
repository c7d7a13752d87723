# 64-bit Windows (PE32+).
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(QUENDEL_MINGW_TRIPLE x86_64-w64-mingw32)
# Windows XP x64 and Server 2003 (5.2), the first 64-bit Windows.
set(QUENDEL_WINDOWS_MAJOR 5)
set(QUENDEL_WINDOWS_MINOR 2)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
