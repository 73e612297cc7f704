# SPDX-License-Identifier: GPL-2.0-or-later
# Every outside dependency comes from Debian's packages; configure names the package when one is missing.
# The web build has none of them: the page draws the screen itself, and PNG files are a native matter.
if(NOT EMSCRIPTEN)
  find_package(PNG QUIET)
  if(NOT PNG_FOUND)
    message(FATAL_ERROR "libpng not found: install the Debian package libpng-dev")
  endif()
endif()

if(KORVA_LIVE)
  find_package(SDL2 CONFIG QUIET)
  if(NOT SDL2_FOUND)
    message(FATAL_ERROR "SDL2 not found: install the Debian package libsdl2-dev (or configure with -DKORVA_LIVE=OFF)")
  endif()
endif()

if(KORVA_VIDEO)
  find_package(PkgConfig QUIET)
  if(PkgConfig_FOUND)
    pkg_check_modules(FFMPEG QUIET IMPORTED_TARGET libavformat libavcodec libswscale libavutil)
  endif()
  if(NOT FFMPEG_FOUND)
    message(FATAL_ERROR "FFmpeg's libraries not found: install the Debian packages pkg-config libavformat-dev "
                        "libavcodec-dev libswscale-dev libavutil-dev (or configure with -DKORVA_VIDEO=OFF)")
  endif()
endif()

find_package(Threads REQUIRED)

if(KORVA_TESTS)
  find_package(GTest CONFIG QUIET)
  if(NOT GTest_FOUND)
    message(FATAL_ERROR "GoogleTest not found: install the Debian package libgtest-dev")
  endif()
  include(GoogleTest)
endif()
if(KORVA_BENCH)
  find_package(benchmark CONFIG QUIET)
  if(NOT benchmark_FOUND)
    message(FATAL_ERROR "Google Benchmark not found: install the Debian package libbenchmark-dev")
  endif()
endif()
