# What a Windows build (MinGW-w64, cmake/mingw-*.cmake) needs that Debian's
# packages give only as sources or host headers.

# Google Benchmark is not cross-built; the speed figures come from Linux.
set(QUENDEL_BENCH OFF)

# CLI11 is header-only: its host headers serve, through a folder that holds
# nothing else, so no other host header can shadow a Windows one.
if(NOT TARGET CLI11::CLI11)
  find_path(QUENDEL_CLI11_HEADERS CLI/CLI.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH NO_DEFAULT_PATH REQUIRED)
  set(cli11_dir ${CMAKE_BINARY_DIR}/cli11-include)
  file(MAKE_DIRECTORY ${cli11_dir})
  file(CREATE_LINK ${QUENDEL_CLI11_HEADERS}/CLI ${cli11_dir}/CLI SYMBOLIC)
  add_library(quendel_cli11 INTERFACE)
  target_include_directories(quendel_cli11 SYSTEM INTERFACE ${cli11_dir})
  # Its std::filesystem checks go unused here, and would import wide-character
  # functions that the C runtime of older Windows lacks.
  target_compile_definitions(quendel_cli11 INTERFACE CLI11_HAS_FILESYSTEM=0)
  add_library(CLI11::CLI11 ALIAS quendel_cli11)
endif()

# GoogleTest built from Debian's sources with this build's compiler.
if(QUENDEL_TESTS AND NOT TARGET GTest::gtest)
  set(QUENDEL_GTEST_SOURCES /usr/src/googletest CACHE PATH "GoogleTest's source tree")
  if(NOT EXISTS ${QUENDEL_GTEST_SOURCES}/CMakeLists.txt)
    message(FATAL_ERROR "GoogleTest sources not found in ${QUENDEL_GTEST_SOURCES} (Debian package googletest)")
  endif()
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
  add_subdirectory(${QUENDEL_GTEST_SOURCES} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  # The win32 thread model has no std::mutex, of which GoogleTest makes one
  # class; this build brings its own.
  target_compile_definitions(gtest PUBLIC GTEST_HAS_NOTIFICATION_=1)
  target_compile_options(gtest PUBLIC -include ${PROJECT_SOURCE_DIR}/tests/gtest_notification.h)
  if(NOT TARGET GTest::gtest)
    add_library(GTest::gtest ALIAS gtest)
    add_library(GTest::gtest_main ALIAS gtest_main)
  endif()
  # A Wine that is missing is a failed test run, never a skipped one.
  if(NOT CMAKE_CROSSCOMPILING_EMULATOR AND CMAKE_CROSSCOMPILING)
    message(FATAL_ERROR "Wine not found: the Windows tests run under it (apt-get install wine wine64 wine32:i386)")
  endif()
endif()

# After GoogleTest, which keeps its own settings: this program's code must run
# on the toolchain file's Windows version (XP), still found on Athlon machines,
# so the headers declare nothing newer; what is newer is looked up at run time.
# The prebuilt libraries are not held to it: scripts/check-windows-exe.sh is.
set(quendel_winnt 0x0${QUENDEL_WINDOWS_MAJOR}0${QUENDEL_WINDOWS_MINOR})
add_compile_definitions(_WIN32_WINNT=${quendel_winnt} WINVER=${quendel_winnt} NOMINMAX)
# The framework layer's Win32 names come from <windows.h> itself.
add_compile_definitions(QUENDEL_USE_WINDOWS_H)
# The toolchain file's flags, again: a CMAKE_CXX_FLAGS given on the command
# line replaces them, and the 32-bit build must never contain SSE.
add_compile_options(${QUENDEL_ARCH_FLAGS})
