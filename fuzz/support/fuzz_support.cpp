// SPDX-License-Identifier: GPL-2.0-or-later
#include "support/fuzz_support.h"

#include <cstdio>
#include <cstdlib>

namespace korva::fuzz {

// The callback captures this, so the machine must not move; output is declared before session, so
// it is built first and destroyed after it.
FuzzMachine::FuzzMachine(bool output_is_console)
    : session(SessionSetup{.handles = StandardHandles{true, output_is_console,
                                                      [this](std::string_view bytes) { output.append(bytes); }}}),
      host(session.host),
      platform(session.platform),
      rt(platform) {}

void fail(const char* what) {
  std::fprintf(stderr, "property broken: %s\n", what);
  // Unlike a thrown exception, abort cannot be caught on the way out.
  std::abort();
}

}  // namespace korva::fuzz
