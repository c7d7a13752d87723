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
# on Windows XP too, still found on Athlon machines, so newer interfaces are
# looked up at run time, never declared.
add_compile_definitions(_WIN32_WINNT=0x0501 WINVER=0x0501 NOMINMAX)
# The framework layer's Win32 names come from <windows.h> itself.
add_compile_definitions(QUENDEL_USE_WINDOWS_H)
# The toolchain file's flags, again: a CMAKE_CXX_FLAGS given on the command
# line replaces them, and the 32-bit build must never contain SSE.
add_compile_options(${QUENDEL_ARCH_FLAGS})
