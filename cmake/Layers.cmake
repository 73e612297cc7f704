# SPDX-License-Identifier: GPL-2.0-or-later
# The tree's layers as libraries. A layer's headers are reached as "FOLDER/name.h" through an include
# directory of its own that holds only that folder (a link to it), so a file sees the headers of its own
# layer and of the layers it links, and an include of any other layer fails to compile.

# Makes FOLDER's headers visible to TARGET and to what links it.
function(korva_expose target folder)
  set(root ${PROJECT_BINARY_DIR}/layers/${target})
  get_filename_component(parent ${root}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  target_include_directories(${target} PUBLIC ${root})
endfunction()

# A static library for the layer in FOLDER, built from the sources that follow.
function(korva_layer target folder)
  add_library(${target} STATIC ${ARGN})
  korva_expose(${target} ${folder})
endfunction()

# A layer of the core (runtime, screen, music, card): its sources cannot name the OS, a clock or the
# process (cmake/core_forbidden.h).
function(korva_core_layer target folder)
  korva_layer(${target} ${folder} ${ARGN})
  target_compile_options(${target} PRIVATE -include ${PROJECT_SOURCE_DIR}/cmake/core_forbidden.h)
endfunction()

# TARGET, a library built apart from LAYER's own (for a table generated at build time), is part of that
# layer: it sees the layer's headers, as the layer's own sources do.
function(korva_layer_part target layer)
  target_include_directories(${target} PRIVATE ${PROJECT_BINARY_DIR}/layers/${layer})
endfunction()
