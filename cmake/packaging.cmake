# Installation (`cmake --install`) and the Debian package (`cpack -G DEB`):
# the program in bin, its manual page in share/man/man1, the manual and the
# example scenes in share/doc/trace.
include(GNUInstallDirs)

install(TARGETS trace trace-merge RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Manual pages are installed compressed, without a time stamp in the header.
set(TRACE_MAN_GZ ${CMAKE_BINARY_DIR}/trace.1.gz)
add_custom_command(OUTPUT ${TRACE_MAN_GZ}
  COMMAND gzip -9 -n -c ${CMAKE_SOURCE_DIR}/man/trace.1 > ${TRACE_MAN_GZ}
  DEPENDS ${CMAKE_SOURCE_DIR}/man/trace.1
  VERBATIM)
add_custom_target(trace_man ALL DEPENDS ${TRACE_MAN_GZ})
install(FILES ${TRACE_MAN_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/docs/manual.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/scenes/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/scenes)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/gallery/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/gallery)

set(CPACK_PACKAGE_NAME trace)
set(CPACK_PACKAGE_VERSION 2.04)
set(CPACK_PACKAGE_CONTACT "trace developers <trace@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "command-line ray tracer for scenes in a keyword language")
set(CPACK_PACKAGE_DESCRIPTION "trace reads a scene of spheres, planes, triangles, quadrics and their\
 unions, intersections and differences, with textures, lights and fog, traces it one line at a\
 time and writes a Targa or dump picture.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
# The libraries the program links (SDL2 for the window, the C++ run time)
# become the package's dependencies.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
