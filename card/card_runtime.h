// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The card's program: the run time with the screen's and the music's state, and the card's own
// variables and module.

#include <cstdint>

#include "card/card_data.h"
#include "card/card_variables.h"
#include "music/music_runtime.h"
#include "screen/screen_runtime.h"

namespace korva {

// What the run time knows of the card's module: its name and its tune list.
ModuleRecord card_module(const CardData& data = own_card());

struct CardRuntime : ScreenRuntime, MusicRuntime {
  // Gives the run time the card's module and the card's variables to clear at start-up. The data must
  // outlive the run.
  explicit CardRuntime(Platform& platform, const CardData& data = own_card());

  const CardData& data;
  CardVariables card;
  std::uint32_t lights_drawn = 0;  // calls of draw_lights, for the trace's numbering (from 1)
};

}  // namespace korva
