// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The colour graphics adapter's character generator: an 8 x 8 glyph for each of the 256 characters,
// one byte a row, top row first, the most significant bit the leftmost pixel.

#include <cstdint>
#include <span>

namespace korva {

std::span<const std::uint8_t, 8> glyph(unsigned char c);

}  // namespace korva
