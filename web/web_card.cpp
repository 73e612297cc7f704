// SPDX-License-Identifier: GPL-2.0-or-later
#include "web_card.h"

namespace korva {

// Until the card files' reader is part of this build, the page plays the card's own alone.
std::string read_page_card(const std::string& /*directory*/, const std::string& name, CardData& data) {
  data = own_card();
  if (name.empty()) return "";
  return name + ": this page plays the card's own card alone";
}

std::string fit_page_picture(const std::uint8_t* /*rgba*/, int /*width*/, int /*height*/, const std::string& /*dither*/,
                             int /*background*/, int /*palette*/, bool /*standard_lights*/, std::uint8_t* /*out*/) {
  return "this page cannot convert pictures";
}

std::string page_built_ins() { return ""; }

}  // namespace korva
