// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The program's life around the card: start-up, the closing steps, and the entry that joins them.

#include <concepts>
#include <functional>

#include "runtime/runtime.h"

namespace korva {

// How long the closing prompt waits before it discards the keys typed ahead.
inline constexpr Periods kPromptDelayPeriods = seconds_to_periods(0.2);

// Runs the start-up, then `card`, which ends the program; gives the exit status.
int run_program(Runtime& rt, const std::function<void()>& card);

// The same with `card` called on the program's context, whatever layers it composes.
template <std::derived_from<Runtime> Context, std::invocable<Context&> Card>
int run_program(Context& rt, Card&& card) {
  return run_program(static_cast<Runtime&>(rt), std::function<void()>([&rt, &card] { card(rt); }));
}

}  // namespace korva
