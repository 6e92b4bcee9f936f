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

# tess_link_no_undefined(<target>): the shared library must resolve every symbol
# when it is linked. Not in sanitized builds: a sanitized shared library takes
# the sanitizer runtime from the program that loads it, so its hooks stay
# undefined until then.
function(tess_link_no_undefined target)
  if(NOT TESSALINE_FUZZ AND NOT "${CMAKE_CXX_FLAGS} ${CMAKE_SHARED_LINKER_FLAGS}" MATCHES "-fsanitize=")
    target_link_options(${target} PRIVATE "LINKER:--no-undefined")
  endif()
endfunction()
