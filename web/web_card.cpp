// SPDX-License-Identifier: GPL-2.0-or-later
#include "web_card.h"

#include <array>
#include <cstdio>

#include "cardfile/built_ins.h"
#include "cardfile/card_build.h"
#include "cardfile/card_file.h"
#include "cardfile/code_page.h"
#include "cardfile/picture_fit.h"

namespace korva {

std::string read_page_card(const std::string& directory, const std::string& name, CardData& data) {
  // Set first, so that an empty name, and each error below, leaves the card's own data in place
  // and never a half-built card.
  data = own_card();
  if (name.empty()) return "";
  std::string text;
  std::FILE* in = std::fopen((directory + "/" + name).c_str(), "rb");
  if (in == nullptr) return name + ": not there";
  std::array<char, 4096> buffer{};
  // Each piece is added by its length and not as a C string, so zero bytes in the file reach the
  // parser too.
  for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), in)) > 0;) text.append(buffer.data(), n);
  std::fclose(in);
  const cardfile::CardFileParse parse = cardfile::parse_card_file(text, name);
  if (!parse.error.empty()) return parse.error;
  // The page hands a picture of its own over as the card's pair of files, never as a file to read.
  if (parse.card.picture && !parse.card.picture->starts_with('@')) {
    return name + ":" + std::to_string(parse.card.picture_line) +
           ": the page takes a picture of its own through its maker";
  }
  cardfile::CardBuild build = cardfile::build_card(parse.card, name, nullptr);
  if (!build.error.empty()) return build.error;
  // The data is replaced only once parsing and building have both succeeded.
  data = std::move(build.data);
  return "";
}

std::string fit_page_picture(const std::uint8_t* rgba, int width, int height, const std::string& dither, int background,
                             int palette, bool standard_lights, std::uint8_t* out) {
  // Diffusion is the starting value, so the last branch below only has to refuse names that are
  // none of the three.
  cardfile::Dither kind = cardfile::Dither::Diffusion;
  if (dither == "none") {
    kind = cardfile::Dither::None;
  } else if (dither == "ordered") {
    kind = cardfile::Dither::Ordered;
  } else if (dither != "diffusion") {
    return "dither is 'none', 'ordered' or 'diffusion', not '" + dither + "'";
  }
  // Checked before the sizes are cast to an unsigned type, where a negative one would turn into a
  // huge count. Nothing has been written to out on this path.
  if (width <= 0 || height <= 0 || background < 0 || background > 15 || palette < 0 || palette > 1) {
    return "not a picture the card can take";
  }
  // Transparent parts show the card's background: the colour under them, black, as the page shows it.
  cardfile::RgbImage image{.width = width, .height = height, .rgb = {}};
  const auto pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  image.rgb.resize(pixels * 3);
  for (std::size_t i = 0; i < pixels; ++i) {
    const unsigned alpha = rgba[4 * i + 3];
    // Multiplying before dividing keeps the precision: 200 at alpha 128 gives 25600 / 255 = 100.
    // Alpha 255 leaves a colour as it is, and alpha 0 makes it black.
    for (std::size_t c = 0; c < 3; ++c) image.rgb[3 * i + c] = static_cast<std::uint8_t>(rgba[4 * i + c] * alpha / 255);
  }
  VideoMemory memory = cardfile::card_picture(image, cardfile::shown_colors(background, palette), kind);
  // Stamped after the mapping, straight into the card's memory, so that neither fitting nor
  // dithering touches the lights.
  if (standard_lights) cardfile::stamp_standard_lights(memory);
  for (int y = 0; y < kScreenHeight; ++y) {
    // One byte a pixel, unlike the packed video memory; with rows of 320, the pixel at x 5, y 2
    // goes to out[645]. The caller provides room for the whole screen.
    for (int x = 0; x < kScreenWidth; ++x) out[y * kScreenWidth + x] = memory.pixel(x, y);
  }
  return "";
}

std::string page_built_ins() {
  std::string out;
  for (const cardfile::BuiltInPicture& p : cardfile::built_in_pictures())
    out += "picture " + std::string(p.name) + "\n";
  for (const cardfile::BuiltInTune& t : cardfile::built_in_tunes()) out += "tune " + std::string(t.name) + "\n";
  // The letters the card draws beyond 32 to 126, as the maker marks what it cannot draw.
  out += "letters ";
  // The counter is an int because an 8-bit one would wrap from 255 to 0 and the loop would not
  // end.
  for (int byte = 128; byte <= 255; ++byte)
    out += cardfile::to_utf8(cardfile::code_page_character(static_cast<std::uint8_t>(byte)));
  out += "\n";
  return out;
}

}  // namespace korva
