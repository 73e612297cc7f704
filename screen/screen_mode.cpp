// SPDX-License-Identifier: GPL-2.0-or-later
#include "screen/screen_mode.h"

#include "screen/screen_runtime.h"

namespace korva {
namespace {

void check_byte(ScreenRuntime& rt, std::optional<int> value) {
  if (value && (*value < 0 || *value > 255)) raise_error(rt, msg::kIllegalFunctionCall);
}

// The BIOS mode of a screen mode, or -1 for one this adapter cannot show.
int bios_mode_of(int mode, int color_switch) {
  switch (mode) {
    case 0: return color_switch == 0 ? 1 : 0;  // 40-column text
    case 1: return color_switch == 0 ? bios_mode::kGraphics4 : bios_mode::kGraphics4Mono;
    default: return -1;
  }
}

}  // namespace

void set_screen_mode(ScreenRuntime& rt, std::optional<int> mode, std::optional<int> color_switch,
                     std::optional<int> active_page, std::optional<int> visible_page) {
  ScreenState& s = rt.screen;
  s.taken_over = true;
  if (!mode && !color_switch && !active_page && !visible_page) raise_error(rt, msg::kIllegalFunctionCall);
  check_byte(rt, mode);
  check_byte(rt, color_switch);
  check_byte(rt, active_page);
  check_byte(rt, visible_page);

  const int new_mode = mode.value_or(s.mode);
  const int new_switch = color_switch ? *color_switch : (mode == 1 ? 0 : s.color_switch);
  int active = s.active_page, visible = s.visible_page;
  if (active_page) active = visible = *active_page;
  if (visible_page) visible = *visible_page;
  if (new_mode == s.mode && new_switch == s.color_switch && active == s.active_page && visible == s.visible_page) {
    return;  // nothing happens, and the screen is not cleared
  }
  if (!active_page && !visible_page) active = visible = 0;

  const int bios = bios_mode_of(new_mode, new_switch);
  if (bios < 0) raise_error(rt, msg::kIllegalFunctionCall);
  // The graphics mode has only page 0: the mode in force stays and the screen is untouched.
  if (active > 0 || visible > 0) raise_error(rt, msg::kIllegalFunctionCall);
  if (bios != rt.video_bios.get_mode().mode) {
    // Without a colour display the mode cannot be installed, and the one in force stays.
    if (!rt.video_bios.set_mode(bios)) raise_error(rt, msg::kIllegalFunctionCall);
    s.text = TextScreen{};
    GraphicsState& g = s.graphics;
    if (new_mode == 1) {
      g = GraphicsState{kScreenWidth, kScreenHeight, 2, 3, 0, 0, kScreenWidth - 1, kScreenHeight - 1, {}, 3};
      g.last_point = {g.clip_left + (g.clip_right - g.clip_left + 1) / 2,
                      g.clip_top + (g.clip_bottom - g.clip_top + 1) / 2};
    } else {
      g = GraphicsState{};
    }
  }
  if (new_mode == 1) s.graphics.draw_color = 3;
  s.mode = new_mode;
  s.color_switch = new_switch;
  s.active_page = active;
  s.visible_page = visible;
}

void set_colors(ScreenRuntime& rt, std::optional<int> background, std::optional<int> palette) {
  ScreenState& s = rt.screen;
  s.taken_over = true;
  check_byte(rt, background);
  check_byte(rt, palette);
  if (s.mode != 1) return;  // the colours of the text mode are not this system's
  if (palette) {
    rt.video_bios.set_color_palette(0, s.stored_background);
    rt.video_bios.set_color_palette(1, static_cast<std::uint8_t>(*palette & 1));
  }
  if (background) {
    const int v = *background % 16;
    // A background of 8-15 also brightens the three foreground colours.
    s.stored_background = static_cast<std::uint8_t>(v >= 8 ? v + 16 : v);
    rt.video_bios.set_color_palette(0, s.stored_background);
  }
}

void set_video_segment(ScreenRuntime& rt, std::uint16_t segment) { rt.screen.selected_segment = segment; }

void require_graphics(ScreenRuntime& rt) {
  rt.screen.taken_over = true;
  if (rt.screen.mode != 1) raise_error(rt, msg::kIllegalFunctionCall);
}

}  // namespace korva
