# tess_add_library(<name> SOURCES ... [LIBS ...])
# One static library per subsystem folder, named tess_<name>.
function(tess_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(tess_${name} STATIC ${ARG_SOURCES})
  target_link_libraries(tess_${name} PUBLIC ${ARG_LIBS})
endfunction()

# tess_register_programs(<target>): the library provides program functions
# that the tessaline or tessaline-tools executables dispatch to.
function(tess_register_programs target)
  set_property(GLOBAL APPEND PROPERTY TESSALINE_PROGRAM_LIBS ${target})
endfunction()
