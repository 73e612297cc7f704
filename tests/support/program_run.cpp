// SPDX-License-Identifier: GPL-2.0-or-later
#include "support/program_run.h"

#include "runtime/errors.h"
#include "runtime/program.h"

namespace korva::test {

// Ends the program itself once the body returns, so a body need not call end_program;
// run_program's result is passed on.
int run_body(Harness& h, const std::function<void(CardRuntime&)>& body) {
  return run_program(h.rt, [&body](CardRuntime& rt) {
    body(rt);
    end_program(rt);
  });
}

}  // namespace korva::test
