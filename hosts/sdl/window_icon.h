// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The window's icon: the program's icon as the build makes it (assets/make_icon.cpp), compiled in as
// rows of RGB pixels, top row first.

#include <array>
#include <cstdint>

namespace korva {

inline constexpr int kWindowIconSize = 64;
extern const std::array<std::uint8_t, static_cast<std::size_t>(kWindowIconSize) * kWindowIconSize * 3> kWindowIconRgb;

}  // namespace korva
