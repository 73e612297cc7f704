// SPDX-License-Identifier: GPL-2.0-or-later
#include "cardfile/built_ins.h"

namespace korva::cardfile {

// built_in_pictures() is made at build time from the PNGs in assets/ by make_picture_table.

std::optional<VideoMemory> built_in_picture(std::string_view name) {
  for (const BuiltInPicture& p : built_in_pictures()) {
    if (p.name != name) continue;
    VideoMemory memory{};
    for (int y = 0; y < kScreenHeight; ++y) {
      for (int x = 0; x < kScreenWidth; ++x) {
        const std::uint8_t b =
            p.rows[static_cast<std::size_t>(y) * (kScreenWidth / 4) + static_cast<std::size_t>(x / 4)];
        memory.set_pixel(x, y, static_cast<std::uint8_t>((b >> (6 - 2 * (x % 4))) & 3));
      }
    }
    return memory;
  }
  return std::nullopt;
}

}  // namespace korva::cardfile
