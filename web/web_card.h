// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The card that the page's maker, a link or a saved page hands the module: a card file in the card's
// folder, read and checked as `korva --card` reads it, its picture already the card's pair of files there.

#include <cstdint>
#include <string>

#include "card/card_data.h"

namespace korva {

// The card file `name` in `directory` ("" for the card's own) made into the card's data. Gives the error in
// the card reader's words ("card.korva:7:41: ..."), or "" when the card is good.
std::string read_page_card(const std::string& directory, const std::string& name, CardData& data);

// A picture the browser opened, `width` x `height` RGBA, as the card takes a picture of its own: fitted and
// mapped to the four colours shown with `background` and `palette` by `dither` (none, ordered, diffusion),
// unless it already is the card's; the standard lights stamped into its corner when `standard_lights`.
// The 64,000 colour numbers, row by row, go to `out`. Gives "" or what is wrong.
std::string fit_page_picture(const std::uint8_t* rgba, int width, int height, const std::string& dither, int background,
                             int palette, bool standard_lights, std::uint8_t* out);

// The built-in pictures' and tunes' names, one a line: "picture NAME" or "tune NAME"; then "letters "
// and the characters beyond 32 to 126 that the card draws.
std::string page_built_ins();

}  // namespace korva
