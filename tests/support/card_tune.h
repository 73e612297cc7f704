// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The card's 52 music strings, in the order the card plays them.

#include <array>
#include <string_view>

namespace korva::test {

inline constexpr std::array<std::string_view, 52> kCardTune = {
    "t200l4o2mn", "e",   "e",   "l2e", "l4e", "e",   "l2e", "l4e", "g",   "l3c", "l8d", "l1e", "l4f",
    "f",          "l3f", "l8f", "l4f", "e",   "l2e", "l8e", "e",   "l4e", "d",   "d",   "e",   "l2d",
    "g",          "l4e", "e",   "l2e", "l4e", "e",   "l2e", "l4e", "g",   "l3c", "l8d", "l1e", "l4f",
    "f",          "l3f", "l8f", "l4f", "e",   "l2e", "l8e", "f",   "l4g", "g",   "f",   "d",   "l2c"};

}  // namespace korva::test
