// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The card's own variables, all zero when the card starts.

#include <array>
#include <cstdint>
#include <string>

namespace korva {

// Three light frames at elements 0, 16 and 32.
using FrameArray = std::array<std::int16_t, 65>;

struct CardVariables {
  FrameArray frames{};
  float tune_count = 0;
  float tune_limit = 0;
  float tune_index = 0;
  std::string tune_text;
};

}  // namespace korva
