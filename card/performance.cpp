// SPDX-License-Identifier: GPL-2.0-or-later
#include "card/card.h"
#include "card/card_runtime.h"
#include "music/play_music.h"
#include "runtime/random.h"
#include "runtime/read_items.h"

namespace korva {

// The count, then that many music strings, each played after the lights are drawn anew; the test comes
// before every pass, so a count below 1 plays nothing.
void performance_stage(CardRuntime& rt) {
  CardVariables& v = rt.card;
  mark_call_site(rt, 0x0305);
  read_number(rt, v.tune_count);
  v.tune_limit = v.tune_count;
  v.tune_index = 1;
  for (;;) {
    mark_call_site(rt, 0x0318);
    if (compare_values(v.tune_index, v.tune_limit) == Comparison::Above) return;
    mark_call_site(rt, 0x0322);
    read_text(rt, v.tune_text);
    mark_call_site(rt, 0x0327);
    draw_lights(rt);
    mark_call_site(rt, 0x0331);
    play_music(rt, v.tune_text);
    v.tune_index = static_cast<float>(static_cast<Working>(v.tune_index) + 1);
  }
}

}  // namespace korva
