# SPDX-License-Identifier: GPL-2.0-or-later
# Tables worked out at build time and compiled in, each written as C++ by a generator of its own.

# The table TABLE, a C++ source in this build folder, written by the program GENERATOR, run with ARGS and
# then the table's path, again whenever it or INPUTS change. The generator is built here from SOURCES, as
# a target of that name; in a cross build, where it could not run, the native build beside this one makes
# it (cmake/Web.cmake), and the table is the very one a native korva has.
function(korva_generated_table table)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "GENERATOR;COMMENT" "SOURCES;ARGS;INPUTS")
  if(CMAKE_CROSSCOMPILING)
    file(RELATIVE_PATH here ${PROJECT_BINARY_DIR} ${CMAKE_CURRENT_BINARY_DIR})
    set(command ${KORVA_NATIVE_DIR}/${here}/${arg_GENERATOR})
    set(target korva_native)
  else()
    add_executable(${arg_GENERATOR} ${arg_SOURCES})
    set_target_properties(${arg_GENERATOR} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set(command ${arg_GENERATOR})
    set(target ${arg_GENERATOR})
  endif()
  add_custom_command(
    OUTPUT ${table}
    COMMAND ${command} ${arg_ARGS} ${table}
    DEPENDS ${target} ${arg_INPUTS}
    COMMENT "${arg_COMMENT}"
    VERBATIM)
endfunction()
