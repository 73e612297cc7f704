# SPDX-License-Identifier: GPL-2.0-or-later
# With KORVA_DPKG_BUILDFLAGS (the package preset), Debian's build flags with all of its hardening: the
# stack protector, FORTIFY_SOURCE, a read-only GOT bound at start (relro, now). They go before the build
# type's own flags, so that its optimisation level stays the one every build uses and the programs' output
# stays the same to the byte.
option(KORVA_DPKG_BUILDFLAGS "Build with dpkg-buildflags' flags and hardening (the Debian package)" OFF)
if(KORVA_DPKG_BUILDFLAGS)
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(COMMAND env DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get ${kind}
                    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    set(dpkg_${kind} "${flags}")
  endforeach()
  string(APPEND CMAKE_CXX_FLAGS " ${dpkg_CPPFLAGS} ${dpkg_CXXFLAGS}")
  foreach(kind EXE SHARED MODULE)
    string(APPEND CMAKE_${kind}_LINKER_FLAGS " ${dpkg_LDFLAGS}")
  endforeach()
endif()
