// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A picture of any size and colours made into the card's: 320 x 200 pixels of four colours, with the
// light frames in its top left corner where the card lifts them.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "cardfile/card_file.h"
#include "platform/video_memory.h"

namespace korva::cardfile {

// The colours the card shows after set-up's colours statement with this background and palette.
ColorSelect shown_colors(int background, int palette);

struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;  // 8-bit RGB rows
  // Or, for a palette image, its colour numbers (one byte a pixel) and its palette's RGB triples.
  std::vector<std::uint8_t> palette{};
  std::vector<std::uint8_t> index{};
};

// Why a picture of this size is too large to fit, in words; empty when it is not.
std::string fit_size_error(int width, int height);

// Whether the image is already the card's: 320 x 200, every pixel one of the four colours shown. If so
// its pixel values are in `out`.
bool take_exact(const RgbImage& image, ColorSelect colors, VideoMemory& out);

// Fitted whole into the screen as it is shown, at 4:3 (the screen's pixels are 1.2 times as tall as wide,
// the image's taken as square), centred on colour 0, and mapped to the four colours by `dither`.
VideoMemory fit_picture(const RgbImage& image, ColorSelect colors, Dither dither);

// The image as the card takes it: as it is when it is already the card's, fitted and mapped otherwise.
VideoMemory card_picture(const RgbImage& image, ColorSelect colors, Dither dither);

// Stamps the card's own three light frames into the corner (x 0 to 15, y 0 to 7).
void stamp_standard_lights(VideoMemory& memory);

// The pair of picture files for a screen: each a header (marker FD, segment B800, the bank's offset,
// 8,000) and the 8,000 visible bytes of one bank.
std::array<std::vector<std::uint8_t>, 2> picture_file_pair(const VideoMemory& memory);

}  // namespace korva::cardfile
