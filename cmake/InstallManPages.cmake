# SPDX-License-Identifier: GPL-2.0-or-later
# Run by `cmake --install` (cmake/Install.cmake sets the folders): each manual page with its version and
# folders filled in, compressed without a time stamp, and installed.
foreach(page app/korva.1 tools/play/korva-play.1 tools/bsv/korva-bsv.1)
  get_filename_component(name ${page} NAME)
  configure_file(${KORVA_MAN_SOURCE_DIR}/${page} ${KORVA_MAN_BUILD_DIR}/${name} @ONLY)
  execute_process(COMMAND gzip -9nkf ${KORVA_MAN_BUILD_DIR}/${name} COMMAND_ERROR_IS_FATAL ANY)
  file(INSTALL ${KORVA_MAN_BUILD_DIR}/${name}.gz DESTINATION ${KORVA_MAN_DESTINATION})
endforeach()
