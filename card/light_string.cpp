// SPDX-License-Identifier: GPL-2.0-or-later
#include <string>

#include "card/card.h"
#include "card/card_runtime.h"
#include "runtime/random.h"
#include "screen/blocks.h"

namespace korva {

// The three light images lie side by side in the picture's top left corner, 6 x 8 pixels each, sharing
// their edge columns; they are lifted into the frame array, the corner is blacked out, and the first row of
// lights goes up.
void light_string_stage(CardRuntime& rt) {
  FrameArray& frames = rt.card.frames;
  mark_call_site(rt, 0x0112);
  capture_block(rt, absolute(0, 0), relative(5, 7), frames, 0);
  mark_call_site(rt, 0x0124);
  capture_block(rt, absolute(5, 0), relative(5, 7), frames, 16);
  mark_call_site(rt, 0x0136);
  capture_block(rt, absolute(10, 0), relative(5, 7), frames, 32);
  mark_call_site(rt, 0x014D);
  fill_box(rt, absolute(0, 0), absolute(15, 7), 0, 0xFFFF, 2);
  draw_lights(rt);
}

// Twenty lights from left to right, each one of the three frames chosen by one random number and combined
// with the screen by exclusive or, so that the same frame drawn twice at a place takes itself away again.
void draw_lights(CardRuntime& rt) {
  rt.machine.emit({.kind = EventKind::Lights, .count = ++rt.lights_drawn});
  const FrameArray& frames = rt.card.frames;
  // Single precision, as the card's variables are; the arithmetic between them runs in Working.
  float light_index = 0;
  float frame_element = 0;
  for (;;) {
    mark_call_site(rt, 0x0166);
    if (compare_values(light_index, 19) == Comparison::Above) return;
    mark_call_site(rt, 0x016E);
    const float r = next_random(rt);
    mark_call_site(rt, 0x0179);
    frame_element = static_cast<float>(floor_value(static_cast<Working>(r) * 3) * 16);
    const auto x = static_cast<float>(static_cast<Working>(light_index) * 16 + 5);
    mark_call_site(rt, 0x0188);
    const std::int16_t element = round_to_int16(rt, frame_element);
    mark_call_site(rt, 0x0197);
    place_block(rt, absolute_single(x, 0), frames, element, BlockAction::ExclusiveOr);
    light_index = static_cast<float>(static_cast<Working>(light_index) + 1);
  }
}

}  // namespace korva
