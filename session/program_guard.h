// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// What the system may refuse a program at any moment, said as a program says its errors: no memory (a
// limit on its size), no thread (a limit on the user's processes). Without this such a refusal is an
// exception that nothing takes, and the process aborts with a core and no word of why.

#include <functional>

namespace korva {

// Runs the program's body; a refusal of memory or of a thread is said on standard error as "PROGRAM: ..."
// and ends it with status 1.
int run_guarded(const char* program, const std::function<int()>& body);

}  // namespace korva
