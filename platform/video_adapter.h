// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The colour graphics adapter as the video BIOS keeps it.

#include <cstdint>

#include "platform/video_memory.h"

namespace korva {

namespace bios_mode {
inline constexpr int kText80 = 3;         // the text mode a program is normally started in
inline constexpr int kGraphics4 = 4;      // 320 x 200, four colours
inline constexpr int kGraphics4Mono = 5;  // the same with the colour burst off
}  // namespace bios_mode

class VideoAdapter {
 public:
  VideoMemory memory;
  ColorSelect colors;
  int mode = bios_mode::kText80;
  int columns = 80;
  int page = 0;
  int cursor_row = 0;  // counted from 0, as the BIOS does
  int cursor_column = 0;
  std::uint16_t cursor_shape = 0x0607;

  bool graphics() const { return mode == bios_mode::kGraphics4 || mode == bios_mode::kGraphics4Mono; }
};

}  // namespace korva
