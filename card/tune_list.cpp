// SPDX-License-Identifier: GPL-2.0-or-later
#include "card/tune_list.h"

#include <string_view>
#include <vector>

namespace korva {

// Serves the card's tune as finished bytes. The first call runs the lambda, which wraps each text
// in a key and a zero byte, with keys 10 to 50, and closes the list with FF FF 01. Later calls
// return a view of the same static vector, so the span stays valid after the return.
std::span<const std::uint8_t> tune_list() {
  static const std::vector<std::uint8_t> bytes = [] {
    static constexpr std::string_view kRecords[] = {
        " 52",
        " t200l4o2mn,e,e,l2e,l4e,e,l2e,l4e,g,l3c,l8d",
        " l1e,l4f,f,l3f,l8f,l4f,e,l2e,l8e,e,l4e,d,d,e",
        " l2d,g,l4e,e,l2e,l4e,e,l2e,l4e,g,l3c,l8d,l1e",
        " l4f,f,l3f,l8f,l4f,e,l2e,l8e,f,l4g,g,f,d,l2c",
    };
    std::vector<std::uint8_t> b;
    std::uint16_t key = 10;  // the keys only need to ascend
    for (std::string_view text : kRecords) {
      b.push_back(static_cast<std::uint8_t>(key & 0xFF));
      b.push_back(static_cast<std::uint8_t>(key >> 8));
      b.insert(b.end(), text.begin(), text.end());
      b.push_back(0x00);
      key = static_cast<std::uint16_t>(key + 10);
    }
    b.push_back(0xFF);
    b.push_back(0xFF);
    b.push_back(0x01);
    return b;
  }();
  return bytes;
}

}  // namespace korva
