// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The screen mode, the colour selection and the segment that picture loading writes into.

#include <cstdint>
#include <optional>

namespace korva {

struct ScreenRuntime;

// Every value is optional; a given value must be 0-255.
void set_screen_mode(ScreenRuntime& rt, std::optional<int> mode, std::optional<int> color_switch = std::nullopt,
                     std::optional<int> active_page = std::nullopt, std::optional<int> visible_page = std::nullopt);
void set_colors(ScreenRuntime& rt, std::optional<int> background, std::optional<int> palette);
void set_video_segment(ScreenRuntime& rt, std::uint16_t segment);

// Raises "Illegal function call" unless the screen is in the graphics mode.
void require_graphics(ScreenRuntime& rt);

}  // namespace korva
