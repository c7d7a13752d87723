# Shared by the two MinGW-w64 toolchain files; QUENDEL_MINGW_TRIPLE names the target.
set(CMAKE_SYSTEM_NAME Windows)

# The posix thread model: std::thread and std::mutex without extra DLLs.
set(CMAKE_C_COMPILER ${QUENDEL_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUENDEL_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QUENDEL_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${QUENDEL_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Self-contained executables: nothing beyond the DLLs every Windows has.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Tests and build-time runs go through Wine, by default in a prefix of this
# build's own so parallel builds do not share one. A missing Wine is left for
# cmake/Windows.cmake to report as an error, not hidden here.
find_program(QUENDEL_WINE wine)
set(QUENDEL_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix CACHE PATH "Wine prefix the tests run in")
if(QUENDEL_WINE)
  # No Wine debug output, and no offer to install Mono or Gecko in a new prefix.
  set(CMAKE_CROSSCOMPILING_EMULATOR
      ${CMAKE_COMMAND} -E env WINEPREFIX=${QUENDEL_WINEPREFIX} WINEDEBUG=-all "WINEDLLOVERRIDES=mscoree,mshtml="
      ${QUENDEL_WINE})
endif()
