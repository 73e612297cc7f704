// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// What a card shows and plays. The sequence is the card's own; these are its data, handed to the card
// when its run is built. The card itself loads its two picture files by name: a card that brings its own
// has them handed to the run's DOS, which the card never looks past.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace korva {

struct CardData {
  int background = 0;  // set-up's colours
  int palette = 0;
  // Printed from row 19, one line each, as the code page's bytes.
  std::vector<std::string> greeting;
  // The tune list as the run time stores a program's data: records of a 16-bit key, the items separated
  // by commas and the end byte 00, then the key FFFFh and the end mark 01. The first item is the count.
  std::vector<std::uint8_t> tune_list;
  // screen1.bsv and screen2.bsv, whole; both empty: the files of the folder the run reads from.
  std::array<std::vector<std::uint8_t>, 2> picture_files{};
};

inline constexpr const char* kPictureFileNames[2] = {"screen1.bsv", "screen2.bsv"};

// The card as it was sent: its five lines, its colours and its 52 strings.
const CardData& own_card();

// A tune list with the count in front, in a record of its own, then one record for each group of strings.
std::vector<std::uint8_t> tune_records(const std::vector<std::vector<std::string>>& groups);

}  // namespace korva
