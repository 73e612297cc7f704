// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// PNG files of the screen, through libpng.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "capture/output_file.h"
#include "platform/video_memory.h"

namespace korva {

// Writes 8-bit RGB rows. With pixel_aspect > 0 the pHYs chunk records pixels that many times as tall as
// wide. The file is written whole or not at all (OutputFile::replace). Gives an error in words, empty on
// success.
std::string write_png_rgb(const std::string& path, int width, int height, const std::uint8_t* rgb,
                          double pixel_aspect = 0);
// The same into a file opened for it, in place of what it holds.
std::string write_png_rgb(OutputFile& file, int width, int height, const std::uint8_t* rgb, double pixel_aspect = 0);

// The four-colour screen as shown, as a 2-bit palette image: each row is the display memory's own 80 bytes
// (the PNG's packing is the adapter's, leftmost pixel in the high bits) and the palette holds the four colours
// shown, so the file is a twelfth of the RGB image before compression. With pixel_aspect > 0, a pHYs chunk
// as for write_png_rgb.
std::string write_png_screen(OutputFile& file, const VideoMemory& memory, ColorSelect colors, double pixel_aspect = 0);

struct PngImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;  // 8-bit RGB rows, whatever the file's own colour type
  std::string error;              // empty on success
  // With `keep_palette`, an opaque palette image comes as its colour numbers instead, one byte a pixel, and
  // its palette's RGB triples; `rgb` is then empty.
  std::vector<std::uint8_t> palette{};
  std::vector<std::uint8_t> index{};
};
// What a reader takes: given the width and height that a file's header claims, the reason it refuses such a
// picture in words, else empty.
using PngSizeCheck = std::function<std::string(int width, int height)>;
// Reads a PNG; `check` sees its size before any of the picture is decoded (without one, up to 16384 a side).
PngImage read_png_rgb(const std::string& path, const PngSizeCheck& check = {}, bool keep_palette = false);

}  // namespace korva
