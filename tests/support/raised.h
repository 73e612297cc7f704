// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The run-time error a call raises, for tests of failures.

#include "runtime/errors.h"

namespace korva::test {

// The message a call ended the program with; 0 when it returned (or ended the program normally).
template <class F>
MessageId raised(F&& call) {
  try {
    call();
  } catch (const ProgramEnd& end) {
    return end.identifier();
  }
  return 0;
}

}  // namespace korva::test
