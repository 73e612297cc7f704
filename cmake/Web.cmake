# SPDX-License-Identifier: GPL-2.0-or-later
# The web build (Emscripten, the "web" preset): the same core and headless host under a host of its own,
# and the page around them.
#
# What must run on the build machine itself comes from a native build of the same tree beside this one,
# made first: the font table's, the step table's and the built-in pictures' generators, the card's picture
# files (korva-bsv) and the native korva that the page's tests compare with.

# The card's errors are exceptions, which Emscripten ignores unless asked for.
add_compile_options(-fexceptions)
add_link_options(-fexceptions)

# Debian's emcc runs its JavaScript tools on the machine's node, which finds Debian's node modules only on
# this path: every compile and link is given it, so that a plain `cmake --build` works as the preset does.
find_program(KORVA_NODE node REQUIRED)
set(KORVA_NODE_PATH /usr/share/nodejs CACHE PATH "Where Debian's node modules are, for emcc")
set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=${KORVA_NODE_PATH})
set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=${KORVA_NODE_PATH})

set(KORVA_NATIVE_DIR ${PROJECT_BINARY_DIR}/native CACHE PATH "The native build that the web build takes its tools from")
set(KORVA_NATIVE_JOBS 4 CACHE STRING "Parallel jobs of the native build")
set(KORVA_NATIVE_TOOLS
    ${KORVA_NATIVE_DIR}/platform/font/korva_make_font_table
    ${KORVA_NATIVE_DIR}/sound/steps/korva_make_step_table
    ${KORVA_NATIVE_DIR}/cardfile/korva_make_picture_table
    ${KORVA_NATIVE_DIR}/bin/korva
    ${KORVA_NATIVE_DIR}/bin/korva-bsv
    ${KORVA_NATIVE_DIR}/assets/screen1.bsv
    ${KORVA_NATIVE_DIR}/assets/screen2.bsv)

# Under make the native build shares the outer build's jobs; otherwise it takes KORVA_NATIVE_JOBS of its own.
if(CMAKE_GENERATOR MATCHES "Make")
  set(native_build $(MAKE))
else()
  set(native_build ${CMAKE_COMMAND} --build <BINARY_DIR> --parallel ${KORVA_NATIVE_JOBS} --target)
endif()

include(ExternalProject)
ExternalProject_Add(korva_native
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${KORVA_NATIVE_DIR}
  CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DKORVA_TESTS=OFF -DKORVA_BENCH=OFF -DKORVA_LIVE=OFF -DKORVA_VIDEO=OFF
  BUILD_COMMAND ${native_build} korva korva-bsv korva_make_font_table korva_make_step_table
    korva_make_picture_table korva_pictures
  INSTALL_COMMAND ""
  # Its own build decides what is out of date.
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${KORVA_NATIVE_TOOLS})
