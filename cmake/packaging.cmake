# Installation (`cmake --install`) and the Debian packages (`cpack -G DEB`):
#   trace      the programs in bin (trace, trace-merge, ...), their manual
#              pages, the manual and the example scenes in share/doc/trace,
#              the Vim syntax files; no MPI.
#   trace-mpi  trace-mpi, the MPI build, with its manual page.
include(GNUInstallDirs)

# Whatever names no component of its own belongs to the package trace.
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME trace)

install(TARGETS trace trace-merge RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET trace-mpi)
  install(TARGETS trace-mpi RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT mpi)
endif()

# Manual pages and changelogs are installed compressed, without a time stamp
# in the gzip header.
function(trace_gzip source output)
  add_custom_command(OUTPUT ${output}
    COMMAND gzip -9 -n -c ${source} > ${output}
    DEPENDS ${source}
    VERBATIM)
  set_property(GLOBAL APPEND PROPERTY TRACE_GZIPPED ${output})
endfunction()

# Every page in man/ is a program of the package trace.
file(GLOB TRACE_MAN_PAGES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/man/*.1)
foreach(page ${TRACE_MAN_PAGES})
  get_filename_component(name ${page} NAME)
  trace_gzip(${page} ${CMAKE_BINARY_DIR}/man/${name}.gz)
  install(FILES ${CMAKE_BINARY_DIR}/man/${name}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
trace_gzip(${CMAKE_SOURCE_DIR}/man/mpi/trace-mpi.1 ${CMAKE_BINARY_DIR}/man/mpi/trace-mpi.1.gz)
trace_gzip(${CMAKE_SOURCE_DIR}/packaging/changelog ${CMAKE_BINARY_DIR}/changelog.gz)
get_property(TRACE_GZIPPED GLOBAL PROPERTY TRACE_GZIPPED)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/man/mpi)
add_custom_target(trace_man ALL DEPENDS ${TRACE_GZIPPED})

install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/docs/manual.md
        ${CMAKE_SOURCE_DIR}/packaging/copyright ${CMAKE_BINARY_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/trace)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/scenes/ DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/trace/scenes)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/gallery/ DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/trace/gallery)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/editor/vim/ DESTINATION ${CMAKE_INSTALL_DATADIR}/vim/vimfiles)

if(TARGET trace-mpi)
  install(FILES ${CMAKE_BINARY_DIR}/man/mpi/trace-mpi.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT mpi)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright ${CMAKE_BINARY_DIR}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/trace-mpi COMPONENT mpi)
endif()

set(CPACK_PACKAGE_NAME trace)
set(CPACK_PACKAGE_VERSION 2.04)
set(CPACK_PACKAGE_CONTACT "trace developers <trace@example.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL trace)
if(TARGET trace-mpi)
  list(APPEND CPACK_COMPONENTS_ALL mpi)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
# The libraries each program links (libpng, the C++ run time; Open MPI for
# trace-mpi only) become its package's dependencies.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window library is loaded when a window opens, so no link names it.
if(SDL2_FOUND)
  set(CPACK_DEBIAN_TRACE_PACKAGE_DEPENDS "libsdl2-2.0-0")
endif()

set(CPACK_DEBIAN_TRACE_PACKAGE_NAME trace)
set(CPACK_COMPONENT_TRACE_DESCRIPTION "command-line ray tracer for scenes in a keyword language
trace reads a scene of spheres, planes, triangles, quadrics and their
unions, intersections and differences, with textures, lights and fog,
traces it one line at a time and writes a Targa, PNG or dump picture.
trace-merge joins pictures rendered in bands into one.")

set(CPACK_DEBIAN_MPI_PACKAGE_NAME trace-mpi)
set(CPACK_DEBIAN_MPI_PACKAGE_DEPENDS "trace (= 2.04)")
set(CPACK_COMPONENT_MPI_DESCRIPTION "ray tracer trace for MPI jobs over several machines
trace-mpi is trace built with Open MPI: mpirun -np N trace-mpi OPTIONS
shares one render among N ranks, on one machine or several, and writes
the very picture and report that trace writes alone.")
include(CPack)
