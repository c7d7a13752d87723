# The Windows executables' own resources (icon, version data), what goes into
# the zip packages, and how they are made.
include(ExternalProject)
enable_language(RC)

# The resource scripts come from the program's resource data by a tool built
# for, and run on, the build machine.
set(host_tools ${CMAKE_BINARY_DIR}/host-tools)
ExternalProject_Add(quendel_host_tools
  SOURCE_DIR ${PROJECT_SOURCE_DIR}/res/host
  BINARY_DIR ${host_tools}
  CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DQUENDEL_WERROR=${QUENDEL_WERROR} -DCMAKE_TOOLCHAIN_FILE=
             -DQUENDEL_GENERATED=${PROJECT_BINARY_DIR}/generated
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${host_tools}/rc_export)

set(rc_dir ${CMAKE_BINARY_DIR}/resources)
set(rc_outputs ${rc_dir}/quendel.rc ${rc_dir}/quendel-patch.rc ${rc_dir}/quendel.ico)
add_custom_command(
  OUTPUT ${rc_outputs}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${rc_dir}
  COMMAND ${host_tools}/rc_export ${rc_dir}
  DEPENDS quendel_host_tools ${host_tools}/rc_export
  VERBATIM)
# The executables live in other folders: a target here makes the scripts for them.
add_custom_target(quendel_resource_scripts DEPENDS ${rc_outputs})
set(executables)
# The scenario tests show the same dialogs, icon control included.
foreach(pair IN ITEMS "quendel-patch=quendel-patch.rc" "Quendel=quendel.rc" "ui_scenario_test=quendel.rc")
  string(REPLACE "=" ";" pair ${pair})
  list(GET pair 0 executable)
  list(GET pair 1 script)
  if(TARGET ${executable})
    get_target_property(folder ${executable} SOURCE_DIR)
    set_source_files_properties(${rc_dir}/${script} DIRECTORY ${folder}
                                PROPERTIES GENERATED TRUE OBJECT_DEPENDS ${rc_dir}/quendel.ico)
    target_sources(${executable} PRIVATE ${rc_dir}/${script})
    add_dependencies(${executable} quendel_resource_scripts)
    if(NOT executable STREQUAL ui_scenario_test)
      list(APPEND executables ${executable})
    endif()
  endif()
endforeach()

# A window program, not a console one.
if(TARGET Quendel)
  set_target_properties(Quendel PROPERTIES WIN32_EXECUTABLE TRUE)
endif()

install(TARGETS ${executables} RUNTIME DESTINATION .)
# The README a Windows user reads, in Notepad: CRLF line endings, Windows first.
install(FILES ${PROJECT_SOURCE_DIR}/docs/README-windows.txt DESTINATION . RENAME README.txt)
# Added on another line of work; packed whenever the tree has it.
if(EXISTS ${PROJECT_SOURCE_DIR}/LICENSE)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION .)
endif()

if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(bits win64)
else()
  set(bits win32)
endif()
# The build tree keeps the symbol table, which tells code from the exception
# tables MinGW places among it (the SSE check below needs that); the packages
# get stripped copies.
if(QUENDEL_TESTS)
  set(check ${PROJECT_SOURCE_DIR}/scripts/check-windows-exe.sh --windows ${QUENDEL_WINDOWS_MAJOR}.${QUENDEL_WINDOWS_MINOR})
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    list(APPEND check --no-sse)
  endif()
  foreach(executable IN LISTS executables)
    add_test(NAME windows_executable_${executable} COMMAND ${check} $<TARGET_FILE:${executable}>)
    set_tests_properties(windows_executable_${executable} PROPERTIES TIMEOUT 120)
  endforeach()

  # The check itself must refuse, each for its own reason, a program that
  # needs a DLL of its own, one that imports a function of Windows Vista and,
  # on 32 bits, one built with SSE arithmetic.
  set(fixtures ${PROJECT_SOURCE_DIR}/tests/executable_check_fixture)
  add_library(check_fixture_dll SHARED ${fixtures}_dll.cpp)
  target_link_libraries(check_fixture_dll PRIVATE quendel_warnings)
  add_executable(check_fixture_needs_dll ${fixtures}.cpp)
  target_compile_definitions(check_fixture_needs_dll PRIVATE QUENDEL_FIXTURE_DLL)
  target_link_libraries(check_fixture_needs_dll PRIVATE check_fixture_dll quendel_warnings)
  add_executable(check_fixture_vista ${fixtures}.cpp)
  target_compile_definitions(check_fixture_vista PRIVATE QUENDEL_FIXTURE_VISTA)
  target_link_libraries(check_fixture_vista PRIVATE quendel_warnings)
  set(refused "check_fixture_needs_dll=needs DLLs Windows does not have: libcheck_fixture_dll"
              "check_fixture_vista=kernel32.dll!GetTickCount64")
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    add_executable(check_fixture_sse ${fixtures}.cpp)
    target_compile_options(check_fixture_sse PRIVATE -msse2 -mfpmath=sse)
    target_link_libraries(check_fixture_sse PRIVATE quendel_warnings)
    list(APPEND refused "check_fixture_sse=SSE instructions found")
  endif()
  foreach(pair IN LISTS refused)
    string(FIND "${pair}" "=" split)
    string(SUBSTRING "${pair}" 0 ${split} fixture)
    math(EXPR split "${split} + 1")
    string(SUBSTRING "${pair}" ${split} -1 reason)
    add_test(NAME windows_executable_check_refuses_${fixture}
             COMMAND ${check} --expect-refusal ${reason} $<TARGET_FILE:${fixture}>)
    set_tests_properties(windows_executable_check_refuses_${fixture} PROPERTIES TIMEOUT 120)
  endforeach()
endif()

set(CPACK_GENERATOR ZIP)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_PACKAGE_NAME quendel)
set(CPACK_PACKAGE_VENDOR "The Quendel authors")
set(CPACK_PACKAGE_FILE_NAME quendel-${PROJECT_VERSION}-${bits})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
include(CPack)
