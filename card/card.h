// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The card: one fixed run of five stages, from the picture to the end of the program.

namespace korva {

struct CardRuntime;

// Runs the five stages in order and ends the program; it does not return.
[[noreturn]] void run_card(CardRuntime& rt);

void set_up_stage(CardRuntime& rt);
void light_string_stage(CardRuntime& rt);
// Draws the row of twenty lights; called by the light string stage and before every music string.
void draw_lights(CardRuntime& rt);
void greeting_stage(CardRuntime& rt);
void performance_stage(CardRuntime& rt);
[[noreturn]] void final_stage(CardRuntime& rt);

}  // namespace korva
