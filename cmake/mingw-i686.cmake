# 32-bit Windows (PE32) for i686 without SSE: the program must run on the
# Athlon-class processors whose BIOS images it patches, and the older ones
# (Thunderbird and before) have none.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(QUENDEL_MINGW_TRIPLE i686-w64-mingw32)
# Windows XP (5.1), which such machines still run.
set(QUENDEL_WINDOWS_MAJOR 5)
set(QUENDEL_WINDOWS_MINOR 1)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)

set(QUENDEL_ARCH_FLAGS -march=i686 -mtune=generic -mno-sse -mno-sse2 -mno-mmx -mno-3dnow -mfpmath=387)
list(JOIN QUENDEL_ARCH_FLAGS " " CMAKE_C_FLAGS_INIT)
set(CMAKE_CXX_FLAGS_INIT "${CMAKE_C_FLAGS_INIT}")
