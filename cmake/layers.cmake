# The layers of src/, one static library each, lowest first. A layer links
# only the layers below it, and sees only their headers: its include root in
# the build folder holds links to its own folder and to theirs alone, so an
# include of a higher layer's header does not build. scripts/check-layers
# checks the same order from the include lines.
#
#   trace_layer(NAME [USES layer...] [LIBS library...])

set(TRACE_LAYER_ROOTS ${CMAKE_BINARY_DIR}/layers)

function(trace_layer name)
  cmake_parse_arguments(LAYER "" "" "USES;LIBS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${name}/*.cpp)
  # Programs' entries, and trace-mesh, which links none of the layers.
  list(FILTER sources EXCLUDE REGEX "(_main\\.cpp|/src/tools/mesh/.*)$")
  set(root ${TRACE_LAYER_ROOTS}/${name})
  file(MAKE_DIRECTORY ${root})
  foreach(seen ${name} ${LAYER_USES})
    if(NOT EXISTS ${root}/${seen})
      file(CREATE_LINK ${CMAKE_SOURCE_DIR}/src/${seen} ${root}/${seen} SYMBOLIC)
    endif()
  endforeach()
  set(deps)
  foreach(used ${LAYER_USES})
    list(APPEND deps trace_${used})
  endforeach()
  if(sources)
    add_library(trace_${name} STATIC ${sources})
    target_include_directories(trace_${name} PUBLIC ${root})
    target_link_libraries(trace_${name} PUBLIC ${deps} ${LAYER_LIBS})
  else()
    add_library(trace_${name} INTERFACE)
    target_include_directories(trace_${name} INTERFACE ${root})
    target_link_libraries(trace_${name} INTERFACE ${deps} ${LAYER_LIBS})
  endif()
endfunction()

trace_layer(core LIBS Threads::Threads)
trace_layer(picture USES core)
trace_layer(texture USES picture core)
trace_layer(geometry USES texture picture core)
trace_layer(scene USES geometry texture picture core)
trace_layer(parse USES scene geometry texture picture core)
trace_layer(render USES scene geometry texture picture core)
trace_layer(display USES core)
if(SDL2_FOUND)
  target_compile_definitions(trace_display PUBLIC TRACE_HAVE_SDL2=1)
  # Its headers only: the library is loaded when the first window opens.
  target_include_directories(trace_display PUBLIC ${SDL2_INCLUDE_DIRS})
  target_link_libraries(trace_display PUBLIC ${CMAKE_DL_LIBS})
endif()
trace_layer(driver USES render parse scene geometry texture picture display core
            LIBS PNG::PNG ZLIB::ZLIB)
trace_layer(tools USES driver render parse scene geometry texture picture display core)
# The program's entry, compiled into each program (trace, trace-mpi) with
# that program's definitions; trace-mpi adds the mpi layer (CMakeLists.txt).
trace_layer(app USES tools driver render parse scene geometry texture picture display core)
