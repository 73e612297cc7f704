// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Runs the program's start-up and closing steps around a test's own body, in the card's place.

#include <functional>

#include "support/harness.h"

namespace korva::test {

// The start-up, then `body`, then the closing steps (the body may end the program itself); gives the
// exit status.
int run_body(Harness& h, const std::function<void(CardRuntime&)>& body);

}  // namespace korva::test
