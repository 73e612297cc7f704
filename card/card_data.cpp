// SPDX-License-Identifier: GPL-2.0-or-later
#include "card/card_data.h"

#include <string_view>

#include "card/tune_list.h"

namespace korva {
namespace {

// Builds a tune list in the byte layout the run time reads as a program's data, and holds the
// card's own data made with it. tune_records counts the strings first, because the count goes in
// front as a record of its own, then adds one record for each group. A record is the key with its
// low byte first, the text and a zero byte: key 10 with " 52" gives 0A 00 20 35 32 00.
void add_record(std::vector<std::uint8_t>& bytes, std::uint16_t key, std::string_view text) {
  bytes.push_back(static_cast<std::uint8_t>(key & 0xFF));
  bytes.push_back(static_cast<std::uint8_t>(key >> 8));
  bytes.insert(bytes.end(), text.begin(), text.end());
  bytes.push_back(0x00);
}

}  // namespace

std::vector<std::uint8_t> tune_records(const std::vector<std::vector<std::string>>& groups) {
  std::size_t count = 0;
  for (const auto& group : groups) count += group.size();
  std::vector<std::uint8_t> bytes;
  std::uint16_t key = 10;  // the keys only need to ascend
  add_record(bytes, key, std::string(" ").append(std::to_string(count)));
  for (const auto& group : groups) {
    std::string text;
    for (const std::string& item : group) {
      // A space goes before the first item and a comma before each later one: {"e", "e", "l2e"}
      // becomes " e,e,l2e".
      text += text.empty() ? " " : ",";
      text += item;
    }
    key = static_cast<std::uint16_t>(key + 10);
    add_record(bytes, key, text);
  }
  bytes.push_back(0xFF);
  bytes.push_back(0xFF);
  bytes.push_back(0x01);
  return bytes;
}

// Built on the first call and kept until the program ends, so the reference stays valid for a
// CardRuntime that holds on to it.
const CardData& own_card() {
  static const CardData card{
      .background = 0,
      .palette = 0,
      // Spaces are part of the lines: the fourth and fifth fill all 40 columns of their rows.
      .greeting = {"            Merry Christmas", "       from Vemlo & Ilsen Quarne!", "",
                   "   Thanks for keeping the past alive,   ", "     and keep on retro-ing in 2018!     "},
      .tune_list = tune_records({
          {"t200l4o2mn", "e", "e", "l2e", "l4e", "e", "l2e", "l4e", "g", "l3c", "l8d"},
          {"l1e", "l4f", "f", "l3f", "l8f", "l4f", "e", "l2e", "l8e", "e", "l4e", "d", "d", "e"},
          {"l2d", "g", "l4e", "e", "l2e", "l4e", "e", "l2e", "l4e", "g", "l3c", "l8d", "l1e"},
          {"l4f", "f", "l3f", "l8f", "l4f", "e", "l2e", "l8e", "f", "l4g", "g", "f", "d", "l2c"},
      }),
  };
  return card;
}

std::span<const std::uint8_t> tune_list() { return own_card().tune_list; }

}  // namespace korva
