#pragma once
// The program's life around the card: start-up, the closing steps, and the entry that joins them.

#include "runtime/runtime.h"

namespace korva {

// How long the closing prompt waits before it discards the keys typed ahead.
inline constexpr Periods kPromptDelayPeriods = seconds_to_periods(0.2);

// Runs the start-up, then `card`, which ends the program; gives the exit status.
int run_program(Runtime& rt, void (*card)(Runtime&));

}  // namespace korva
