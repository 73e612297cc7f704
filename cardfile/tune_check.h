// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A tune played through once, in virtual time and silently, before a card shows anything: what the music
// interpreter would find wrong with a string is found here, and how long the tune sounds.

#include <cstdint>
#include <span>
#include <string>

namespace korva::cardfile {

struct TuneCheck {
  double seconds = 0;  // from the first string until the tone output has switched off
  // The first string that fails (from 1; 0: none) and what is wrong with it, as the interpreter says:
  // "character 2 ('9'): an octave is 0 to 6".
  std::size_t failed_string = 0;
  std::string fault;
};

// `tune_list` as the card stores it (the count first).
TuneCheck check_tune(std::span<const std::uint8_t> tune_list);

}  // namespace korva::cardfile
