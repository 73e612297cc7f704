// SPDX-License-Identifier: GPL-2.0-or-later
#include "card/card.h"
#include "card/card_runtime.h"
#include "runtime/watches.h"
#include "screen/picture.h"
#include "screen/screen_mode.h"

namespace korva {
namespace {

void begin_stage(CardRuntime& rt, Stage stage) { rt.machine.emit({.kind = EventKind::Stage, .stage = stage}); }

}  // namespace

// The order matters: the light string lifts its frames out of the picture that set-up loaded, and
// the performance draws with those frames.
void run_card(CardRuntime& rt) {
  begin_stage(rt, Stage::SetUp);
  set_up_stage(rt);
  begin_stage(rt, Stage::LightString);
  light_string_stage(rt);
  begin_stage(rt, Stage::Greeting);
  greeting_stage(rt);
  begin_stage(rt, Stage::Performance);
  performance_stage(rt);
  begin_stage(rt, Stage::Final);
  final_stage(rt);
}

void set_up_stage(CardRuntime& rt) {
  mark_call_site(rt, 0x0012);
  set_screen_mode(rt, 1);
  mark_call_site(rt, 0x001C);
  set_colors(rt, rt.data.background, rt.data.palette);
  mark_call_site(rt, 0x0024);
  set_video_segment(rt, kVideoSegment);
  mark_call_site(rt, 0x0033);
  load_picture(rt, kPictureFileNames[0], 0);
  mark_call_site(rt, 0x0042);
  // Screen memory is interleaved: the file at offset 0 fills the even rows, this one the odd rows.
  load_picture(rt, kPictureFileNames[1], 8192);
}

void final_stage(CardRuntime& rt) {
  mark_call_site(rt, 0x0402);
  pause(rt, 0);
  mark_call_site(rt, 0x0407);
  // Control must not come back from here: final_stage and run_card are both declared [[noreturn]],
  // so returning would be undefined.
  end_program(rt);
}

}  // namespace korva
