// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The card's picture as a pair of picture files: the even pixel rows in the first, the odd ones in the second.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/video_memory.h"
#include "screen/picture.h"

namespace korva::bsv {

// Where the card loads the two files: the start of each bank.
inline constexpr std::uint16_t kPairOffsets[2] = {0, static_cast<std::uint16_t>(kBankSize)};
// The visible part of a bank: 100 rows of 80 bytes.
inline constexpr std::uint16_t kBankLength = 8'000;

// A picture file read whole. `error` is empty when the header and all its data are there.
struct PictureRead {
  PictureFile header;
  std::vector<std::uint8_t> data;  // the data bytes that are there, at most the header's length
  std::size_t file_size = 0;
  std::string error;
};
PictureRead read_picture_file(const std::string& path);

// Whether two paths name the same file, existing or still to be made (the same name in the same folder).
bool same_file(const std::string& a, const std::string& b);

// Writes the two files so that either both are new or neither has changed: each is written whole under a
// name of its own beside its place first, and only then are both put in place. Gives the error in words.
std::string write_file_pair(const std::string (&paths)[2], const std::vector<std::uint8_t> (&contents)[2]);

// Copies a file's data into the memory at `offset`, as the card's loading does when it gives an offset: the
// header's own segment and offset play no part, and bytes beyond the end of the memory are dropped.
void place_picture_data(const PictureRead& file, std::uint16_t offset, VideoMemory& memory);

// One bank as a saving program writes it: marker FD, segment B800, the bank's offset, 8,000 data bytes.
std::vector<std::uint8_t> bank_file_bytes(const VideoMemory& memory, int bank);

// The four colours the card shows, from its colour selection (background 0, palette 0).
Rgb card_color(int pixel);

// An RGB image of 320 x 200 in the card's colours as pixel values. `error` names the first pixel (in reading
// order) whose colour is not one of the four.
struct PictureImage {
  VideoMemory memory;
  std::string error;
};
PictureImage memory_from_rgb(int width, int height, const std::vector<std::uint8_t>& rgb);
// Why a picture of that size cannot be the card's, in words; empty for 320 x 200.
std::string picture_size_error(int width, int height);

}  // namespace korva::bsv
