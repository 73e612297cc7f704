// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/font.h"

#include <array>

namespace korva {
namespace font_data {
extern const std::array<std::uint8_t, 2048> kGlyphRows;  // generated from the console font at build time
}

std::span<const std::uint8_t, 8> glyph(unsigned char c) {
  return std::span<const std::uint8_t, 8>(font_data::kGlyphRows.data() + std::size_t{c} * 8, 8);
}

}  // namespace korva
