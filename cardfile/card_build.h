// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A card file made into the card's data, every limit and every error checked before anything is shown.

#include <string>
#include <string_view>

#include "card/card_data.h"
#include "cardfile/card_file.h"
#include "cardfile/picture_fit.h"
#include "cardfile/tune_check.h"

namespace korva::cardfile {

struct CardBuild {
  CardData data;
  std::string error;  // "NAME:LINE: what is wrong"; empty when the card is good
  // What the card holds, for --check.
  std::string picture;      // in words: "the card's own", "@new-year", "house.png, fitted with diffusion"
  std::size_t strings = 0;  // in the tune
  double seconds = 0;       // how long the tune sounds (0 when it was not played through)
};

// `picture` is the PNG that the file's `picture =` names, already read by the caller (null when it names
// none, or a built-in one). `name` is how errors name the card file. With `play_tune`, the card's own tune
// is played through as well, to tell its length.
CardBuild build_card(const CardFile& file, std::string_view name, const RgbImage* picture, bool play_tune = false);

// The greeting's bytes back as UTF-8, for showing what a card holds.
std::string greeting_text(const std::string& line);

}  // namespace korva::cardfile
