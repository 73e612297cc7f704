// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The run time with the screen services' state: the context that those services work in.

#include "runtime/runtime.h"
#include "screen/screen_state.h"

namespace korva {

struct ScreenRuntime : virtual Runtime {
  // The most derived context constructs the Runtime; `platform` is for a context of the screen alone.
  explicit ScreenRuntime(Platform& platform) : Runtime(platform) {
    slots.screen_taken_over = [this] { return screen.taken_over; };
  }

  ScreenState screen;
};

}  // namespace korva
