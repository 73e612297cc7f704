# SPDX-License-Identifier: GPL-2.0-or-later
# The programs' modules (session/module_loader.h), each loaded only by a run that asks for what it holds:
# a shared object of its own in the module folder, BIN/<KORVA_MODULE_FROM_BIN> in the build tree and where
# it is installed alike, whose entries are the only names it gives.

# A module called NAME.so built from the sources that follow, with the version it belongs to
# (korva_module_version, session/).
function(korva_module target name)
  add_library(${target} MODULE ${ARGN})
  target_link_libraries(${target} PRIVATE korva_module_version)
  cmake_path(SET folder NORMALIZE "${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${KORVA_MODULE_FROM_BIN}")
  set_target_properties(${target} PROPERTIES
    PREFIX "" OUTPUT_NAME ${name} LIBRARY_OUTPUT_DIRECTORY ${folder}
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  # What it links in stays its own.
  target_link_options(${target} PRIVATE -Wl,--exclude-libs,ALL)
  install(TARGETS ${target} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/korva)
endfunction()

# Sources of a module kept in a folder other than the one that defines it (a program's entry into it, the
# version), compiled as the module's own: a module that links TARGET has them in it whole, with only its
# entries (KORVA_MODULE_ENTRY) visible.
function(korva_module_part target)
  add_library(${target} OBJECT ${ARGN})
  set_target_properties(${target} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
endfunction()

# TARGET loads the modules at run time: building it builds them.
function(korva_needs_modules target)
  foreach(module korva_live_module korva_video_module)
    if(TARGET ${module})
      add_dependencies(${target} ${module})
    endif()
  endforeach()
endfunction()
