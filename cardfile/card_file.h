// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A card file, NAME.korva: the settings, the greeting and the tune of a card of one's own, as a person
// writes them in a text editor. Reading one takes its text and touches nothing else.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korva::cardfile {

// How a picture of any colours becomes one of the card's four.
enum class Dither { None, Ordered, Diffusion };

// Where the lights come from: the card's own three frames stamped into the picture's corner, or the
// picture's own corner.
enum class Lights { Standard, Picture };

struct TuneItem {
  std::string text;  // as the card reads it: leading and trailing blanks dropped
  int line = 0;
};

struct CardFile {
  // `picture =`: a PNG's name as written (relative to the card file), or @NAME for a built-in picture.
  std::optional<std::string> picture;
  int picture_line = 0;
  std::optional<int> background;  // `colors = BACKGROUND, PALETTE`
  std::optional<int> palette;
  std::optional<Lights> lights;
  Dither dither = Dither::Diffusion;
  // [greeting]: its lines as the code page's bytes. Empty lines at the section's end are not part of it.
  std::optional<std::vector<std::string>> greeting;
  // `tune = @NAME`, or the [tune] section's items.
  std::optional<std::string> tune_name;
  int tune_name_line = 0;
  std::optional<std::vector<TuneItem>> tune;
};

inline constexpr int kGreetingLines = 5;             // so that the screen never scrolls
inline constexpr int kGreetingColumns = 40;          // a row of text
inline constexpr std::size_t kTuneItems = 999;       // strings in a tune
inline constexpr std::size_t kTuneItemLength = 255;  // characters in one string

struct CardFileParse {
  CardFile card;
  std::string error;  // "NAME:LINE:COLUMN: what is wrong"; empty when the file is good
};

// `name` is how the errors name the file.
CardFileParse parse_card_file(std::string_view text, std::string_view name);

}  // namespace korva::cardfile
