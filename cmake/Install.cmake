# Where things go on `cmake --install`, and the Debian package made from it.
include(GNUInstallDirs)

install(TARGETS quendel-patch RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

set(doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/quendel)

# Installs FILE gzipped into DESTINATION, as Debian wants man pages and
# changelogs (-n: no name or time stamp, so the same text gives the same bytes).
function(quendel_install_gzipped file destination)
  get_filename_component(name ${file} NAME)
  set(gz ${PROJECT_BINARY_DIR}/gzipped/${name}.gz)
  add_custom_command(
    OUTPUT ${gz}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/gzipped
    COMMAND ${CMAKE_COMMAND} -E copy ${file} ${PROJECT_BINARY_DIR}/gzipped/${name}
    COMMAND gzip -9nf ${PROJECT_BINARY_DIR}/gzipped/${name}
    DEPENDS ${file}
    VERBATIM)
  add_custom_target(gzip_${name} ALL DEPENDS ${gz})
  install(FILES ${gz} DESTINATION ${destination})
endfunction()

# quendel-patch's page comes from its own --help; help2man makes a subsection
# of the help's "Exit status:" list, which is a section of its own in a man page.
find_program(HELP2MAN help2man)
if(HELP2MAN)
  set(help_page ${PROJECT_BINARY_DIR}/help2man/quendel-patch.1)
  add_custom_command(
    OUTPUT ${help_page}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/help2man
    COMMAND ${HELP2MAN} --no-info --no-discard-stderr
            --name "write a BIOS image copy with a fixed Athlon L2 cache divider"
            --include ${PROJECT_SOURCE_DIR}/docs/quendel-patch.h2m
            --output ${help_page} $<TARGET_FILE:quendel-patch>
    COMMAND sed -i "s/^[.]SS \"Exit status:\"$/.SH \"EXIT STATUS\"/" ${help_page}
    DEPENDS quendel-patch ${PROJECT_SOURCE_DIR}/docs/quendel-patch.h2m
    VERBATIM)
  quendel_install_gzipped(${help_page} ${CMAKE_INSTALL_MANDIR}/man1)
else()
  message(WARNING "help2man not found: no man page for quendel-patch")
endif()

# The licence travels as the package's machine-readable copyright file, its
# MIT text taken from LICENSE so the two cannot drift apart.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license_text)
string(FIND "${license_text}" "Permission is hereby granted" license_start)
string(SUBSTRING "${license_text}" ${license_start} -1 license_body)
string(STRIP "${license_body}" license_body)
string(REPLACE "\n\n" "\n.\n" license_body "${license_body}")
string(REPLACE "\n" "\n " license_body " ${license_body}")
configure_file(${PROJECT_SOURCE_DIR}/packaging/copyright.in ${PROJECT_BINARY_DIR}/copyright @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/copyright ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${doc_dir})
# The newest entry takes its version from project(VERSION), like everything else.
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${PROJECT_BINARY_DIR}/changelog @ONLY)
quendel_install_gzipped(${PROJECT_BINARY_DIR}/changelog ${doc_dir})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME quendel)

if(QUENDEL_GUI)
  install(TARGETS Quendel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  configure_file(${PROJECT_SOURCE_DIR}/docs/Quendel.1.in ${PROJECT_BINARY_DIR}/Quendel.1 @ONLY)
  quendel_install_gzipped(${PROJECT_BINARY_DIR}/Quendel.1 ${CMAKE_INSTALL_MANDIR}/man1)

  set(icon_dir ${PROJECT_BINARY_DIR}/icons)
  set(icons ${icon_dir}/quendel-16.png ${icon_dir}/quendel-32.png ${icon_dir}/quendel-256.png)
  add_custom_command(
    OUTPUT ${icons}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${icon_dir}
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen $<TARGET_FILE:icon_export> ${icon_dir}
    DEPENDS icon_export
    VERBATIM)
  add_custom_target(icons ALL DEPENDS ${icons})
  foreach(size 16 32 256)
    install(FILES ${icon_dir}/quendel-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME quendel.png)
  endforeach()
  install(FILES ${PROJECT_SOURCE_DIR}/res/desktop/org.quendel.Quendel.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  configure_file(${PROJECT_SOURCE_DIR}/res/desktop/org.quendel.Quendel.metainfo.xml.in
                 ${PROJECT_BINARY_DIR}/org.quendel.Quendel.metainfo.xml @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/org.quendel.Quendel.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quendel)
set(CPACK_PACKAGE_VENDOR "The Quendel authors")
# Mail to this address reaches the maintainers; README says where else to turn.
set(CPACK_PACKAGE_CONTACT "Quendel maintainers <maintainers@quendel.org>")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://github.com/quendel/quendel")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "fixes an Athlon board's L2 cache divider in a BIOS image copy")
# Each line of the extended description must fit an 80-column terminal.
set(CPACK_PACKAGE_DESCRIPTION
    "Quendel writes a modified copy of an old Athlon motherboard's BIOS image\n\
in which the L2 cache divider is a fixed choice instead of the BIOS's own\n\
table lookup. The input is never modified. A dialog (Quendel) and a\n\
command-line companion (quendel-patch).")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# The Qt libraries come from dpkg-shlibdeps; the window-system plugins it cannot see.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-arkpandora | fonts-dejavu-core")
include(CPack)
