// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Scales the 320 x 200 screen to any size so that it stays sharp: in effect first by whole numbers
// without smoothing (each pixel a block of whole pixels), then by the small rest in one linear step, so
// that only the edges between screen pixels are blended and no row or column is doubled more often than
// its neighbours. Pixels are 32-bit 0x00RRGGBB.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/video_memory.h"

namespace korva {

inline constexpr double kPixelAspect = 1.2;  // 320 x 200 shown at 4:3

// A rectangle of an output, in its pixels.
struct PictureArea {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const PictureArea&) const = default;
};

// Where the 4:3 picture goes in an output of this size: as large as fits, centred.
PictureArea letterbox(int output_width, int output_height);

class SharpScaler {
 public:
  // The size of the picture to make, at least 1 x 1.
  void resize(int width, int height);
  int width() const { return static_cast<int>(columns_.size()); }
  int height() const { return static_cast<int>(rows_.size()); }

  // The picture's rows [first, second) that show something of the screen's rows first_row to last_row.
  std::pair<int, int> rows_showing(int first_row, int last_row) const;

  // Writes the picture's rows [row_begin, row_end) from the 320 x 200 screen; `out` is the picture's
  // top left pixel and `pitch` the distance between its rows, in pixels.
  void scale(const std::uint32_t* screen, std::uint32_t* out, std::size_t pitch, int row_begin, int row_end) const;

 private:
  // Where one pixel of the picture takes its colour from: two neighbours along one axis and the weight
  // of the second, 0 to 256.
  struct Tap {
    std::uint16_t first = 0;
    std::uint16_t second = 0;
    std::uint16_t weight = 0;
  };
  static std::vector<Tap> taps(int source, int size);

  std::vector<Tap> columns_;
  std::vector<Tap> rows_;
};

// The screen as 320 x 200 pixels of 0x00RRGGBB, as the adapter shows it.
using ScreenPixels = std::array<std::uint32_t, static_cast<std::size_t>(kScreenWidth) * kScreenHeight>;
void screen_pixels(const VideoMemory& memory, ColorSelect colors, ScreenPixels& out);
// Only those of the rows whose memory differs from `before`'s (with the same colours); gives whether any did.
bool screen_pixels_changed(const VideoMemory& memory, const VideoMemory& before, ColorSelect colors, ScreenPixels& out);

}  // namespace korva
