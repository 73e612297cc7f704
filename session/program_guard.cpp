// SPDX-License-Identifier: GPL-2.0-or-later
#include "session/program_guard.h"

#include <cstdio>
#include <new>
#include <system_error>

namespace korva {

int run_guarded(const char* program, const std::function<int()>& body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "%s: out of memory\n", program);
  } catch (const std::system_error& e) {
    // A thread that cannot be started, or a lock the system will not give.
    std::fprintf(stderr, "%s: the system refused a thread: %s\n", program, e.code().message().c_str());
  }
  return 1;
}

}  // namespace korva
