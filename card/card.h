#pragma once
// The card: one fixed run of five stages, from the picture to the end of the program.

namespace korva {

struct Runtime;

// Runs the five stages in order and ends the program; it does not return.
[[noreturn]] void run_card(Runtime& rt);

void set_up_stage(Runtime& rt);
void light_string_stage(Runtime& rt);
// Draws the row of twenty lights; called by the light string stage and before every music string.
void draw_lights(Runtime& rt);
void greeting_stage(Runtime& rt);
void performance_stage(Runtime& rt);
[[noreturn]] void final_stage(Runtime& rt);

}  // namespace korva
