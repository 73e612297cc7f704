// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// korva --card FILE: the card file and the picture it names read from disk, and made into the card's data.

#include <string>
#include <vector>

#include "cardfile/card_build.h"
#include "session/outputs.h"

namespace korva {

struct CardLoad {
  cardfile::CardBuild build;
  std::vector<InputFile> inputs;  // the card file and its picture, which no output may be
  std::string error;              // "card.korva:7:41: ..." or why the file cannot be read; empty when good
};

// With `play_tune`, the card's own tune is played through as well, to tell its length.
CardLoad load_card_file(const std::string& path, bool play_tune = false);

// What --check prints of a good card.
std::string card_summary(const std::string& path, const cardfile::CardBuild& build);

// What --list prints: the built-in pictures and tunes.
std::string built_in_list();

}  // namespace korva
