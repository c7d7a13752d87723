# Shared by the two MinGW-w64 toolchain files; QUENDEL_MINGW_TRIPLE names the target.
set(CMAKE_SYSTEM_NAME Windows)

# The win32 thread model: the posix one links winpthreads, which imports
# GetTickCount64 (Vista) into every program, even one that only sleeps. This
# one has no std::thread or std::mutex; the code uses Windows threads instead.
set(CMAKE_C_COMPILER ${QUENDEL_MINGW_TRIPLE}-gcc-win32)
set(CMAKE_CXX_COMPILER ${QUENDEL_MINGW_TRIPLE}-g++-win32)
set(CMAKE_RC_COMPILER ${QUENDEL_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${QUENDEL_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The PE header names the oldest Windows a program is for (the toolchain
# file's QUENDEL_WINDOWS_MAJOR and _MINOR): the loader of an older one refuses it.
set(quendel_pe_version_flags "-Wl,--major-os-version,${QUENDEL_WINDOWS_MAJOR},--minor-os-version,${QUENDEL_WINDOWS_MINOR}")
string(APPEND quendel_pe_version_flags
       ",--major-subsystem-version,${QUENDEL_WINDOWS_MAJOR},--minor-subsystem-version,${QUENDEL_WINDOWS_MINOR}")
# Self-contained executables: nothing beyond the DLLs every Windows has.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++ ${quendel_pe_version_flags}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${quendel_pe_version_flags}")

# Tests and build-time runs go through Wine's loader for the target's width, by
# default in a prefix of this build's own so parallel builds do not share one:
# wine64 for 64-bit programs, which then run even where the kernel runs no
# 32-bit program (Debian's `wine` front end starts the 32-bit loader first,
# whatever the program); the 32-bit loader for 32-bit programs, run by the
# kernel or, where it has no 32-bit support, by a binfmt_misc handler that
# sends it to qemu-i386 (scripts/windows.sh). A missing Wine is left for
# cmake/Windows.cmake to report as an error, not hidden here.
if(QUENDEL_MINGW_TRIPLE MATCHES "^x86_64")
  set(quendel_wine_loader wine64)
else()
  set(quendel_wine_loader wine)
endif()
find_program(QUENDEL_WINE_LOADER NAMES ${quendel_wine_loader} PATHS /usr/lib/wine /usr/lib64/wine /usr/lib32/wine
             NO_DEFAULT_PATH)
find_program(QUENDEL_WINE_LOADER NAMES ${quendel_wine_loader})
set(QUENDEL_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix CACHE PATH "Wine prefix the tests run in")
if(QUENDEL_WINE_LOADER)
  # No Wine debug output, and no offer to install Mono or Gecko in a new prefix.
  set(CMAKE_CROSSCOMPILING_EMULATOR
      ${CMAKE_COMMAND} -E env WINEPREFIX=${QUENDEL_WINEPREFIX} WINEDEBUG=-all "WINEDLLOVERRIDES=mscoree,mshtml="
      ${QUENDEL_WINE_LOADER})
endif()
