// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The screen drawn in a terminal, as large as the terminal allows at 4:3: in pixels through the kitty
// graphics protocol, sixel or iTerm2's inline images, or in colour symbols (the upper half block, two
// pixels a cell, in 24-bit or 256 colours). Each draw writes only what changed since the last: the cells
// whose colours changed, the strip of cell rows that holds the changed screen rows (kitty: its bands).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/video_memory.h"

namespace korva {

enum class TerminalMode : std::uint8_t { Symbols, Sixel, Kitty, Iterm };
enum class ColorDepth : std::uint8_t { TrueColor, Palette256 };

// The terminal's size in cells and, where it says, a cell's size in pixels (0: not known).
struct TerminalSize {
  int columns = 80;
  int rows = 24;
  int cell_width = 0;
  int cell_height = 0;
  bool operator==(const TerminalSize&) const = default;
};

// Where the picture goes: its top left cell (from 0), the cells it covers, and its size in the pixels it
// is sampled at (symbols: one a cell across, two down).
struct PicturePlace {
  int column = 0;
  int row = 0;
  int columns = 0;
  int rows = 0;
  int width = 0;
  int height = 0;
  bool operator==(const PicturePlace&) const = default;
};

// A cell's size in pixels where the terminal does not say: twice as tall as wide.
inline constexpr int kGuessedCellWidth = 8;
inline constexpr int kGuessedCellHeight = 16;

// A cell's size as a terminal gives it is taken only up to this many pixels a side: a larger one is no
// real terminal's, and would size the picture past what can be drawn.
inline constexpr int kLargestCell = 256;
inline bool sane_cell(int width, int height) {
  return width > 0 && height > 0 && width <= kLargestCell && height <= kLargestCell;
}

// The picture is sampled at most this many pixels across (an image; symbols: cells across, half rows down),
// whatever the terminal's size.
inline constexpr int kWidestPicture = 4096;

PicturePlace place_picture(TerminalMode mode, const TerminalSize& size);

// The screen's pixel values (0-3) sampled at width x height, rows [row_begin, row_end): each pixel takes
// the value of the screen's pixel under its centre.
std::vector<std::uint8_t> sample_screen(const VideoMemory& memory, int width, int height, int row_begin, int row_end);

// A sixel image of pixel values (width x height) in the four colours, drawn at the cursor.
std::string sixel_image(const std::vector<std::uint8_t>& pixels, int width, int height, const Rgb (&colors)[4]);
// A PNG file of pixel values in the four colours (8-bit indexed).
std::string png_image(const std::vector<std::uint8_t>& pixels, int width, int height, const Rgb (&colors)[4]);
std::string base64(const std::string& bytes);

class TerminalPicture {
 public:
  TerminalPicture(TerminalMode mode, ColorDepth depth) : mode_(mode), depth_(depth) {}

  // The next draw is whole, at this size.
  void resize(const TerminalSize& size);
  // The terminal shows nothing of the picture any more (cleared, or given back and taken again).
  void invalidate() { shown_.reset(); }
  const PicturePlace& place() const { return place_; }
  TerminalMode mode() const { return mode_; }

  // The bytes that bring the terminal from what it shows to this screen; empty when nothing changed.
  std::string draw(const VideoMemory& memory, ColorSelect colors);
  // What takes the picture off the terminal (kitty keeps its images apart from the cells).
  std::string clear() const;

 private:
  std::string draw_symbols(const VideoMemory& memory, ColorSelect colors);
  std::string draw_image(const VideoMemory& memory, ColorSelect colors);
  std::string color(bool foreground, int cga) const;

  TerminalMode mode_;
  ColorDepth depth_;
  TerminalSize size_;
  PicturePlace place_;
  struct Shown {
    VideoMemory memory;
    ColorSelect colors;
  };
  std::optional<Shown> shown_;
  std::vector<std::uint8_t> cells_;  // symbols: the two colour numbers each cell shows
};

}  // namespace korva
