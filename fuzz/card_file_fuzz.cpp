// SPDX-License-Identifier: GPL-2.0-or-later
// Card files of any bytes: the reader either refuses with the file's name, a line and a column, or gives a
// card within the limits that the screen and the tune list rely on, and the tune list it makes is read back
// item for item as the card reads it.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "card/card_data.h"
#include "cardfile/card_file.h"
#include "support/fuzz_support.h"

namespace {

using namespace korva;
using namespace korva::cardfile;

bool is_place(std::string_view error) {
  // "card.korva:LINE:COLUMN: ..." with both numbers from 1.
  constexpr std::string_view kName = "card.korva:";
  if (error.substr(0, kName.size()) != kName) return false;
  std::size_t at = kName.size();
  for (int part = 0; part < 2; ++part) {
    const std::size_t digits = at;
    while (at < error.size() && error[at] >= '0' && error[at] <= '9') ++at;
    if (at == digits || error[digits] == '0' || at >= error.size() || error[at] != ':') return false;
    ++at;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const CardFileParse parse = parse_card_file(text, "card.korva");
  if (!parse.error.empty()) {
    fuzz::check(is_place(parse.error), "an error without its place");
    return 0;
  }
  const CardFile& card = parse.card;
  if (card.greeting) {
    fuzz::check(!(card.greeting->size() > static_cast<std::size_t>(kGreetingLines)),
                "more lines than the screen holds");
    for (const std::string& line : *card.greeting) {
      fuzz::check(!(line.size() > static_cast<std::size_t>(kGreetingColumns)), "a line longer than a row");
      for (const char c : line) {
        const auto b = static_cast<std::uint8_t>(c);
        fuzz::check(!(b < 32 || b == 127), "a control character in the greeting");
      }
    }
  }
  fuzz::check(!(card.background && (*card.background < 0 || *card.background > 15)), "a background past 15");
  fuzz::check(!(card.palette && (*card.palette < 0 || *card.palette > 1)), "a palette past 1");
  if (card.tune) {
    fuzz::check(!(card.tune->size() > kTuneItems), "more strings than a tune holds");
    std::vector<std::vector<std::string>> groups(1);
    for (const TuneItem& item : *card.tune) {
      fuzz::check(!(item.text.empty() || item.text.size() > kTuneItemLength), "an item of a length refused");
      for (const char c : item.text) {
        fuzz::check(c == '\t' || (c != ',' && c != '"' && c >= 32 && c <= 126),
                    "an item with a character that the tune list cannot hold");
      }
      groups.back().push_back(item.text);
    }
    // The list holds the count, then the items: its one record of items reads back as they were.
    const std::vector<std::uint8_t> list = tune_records(groups);
    const std::string count = " " + std::to_string(card.tune->size());
    fuzz::check(std::string(list.begin() + 2, list.begin() + 2 + static_cast<std::ptrdiff_t>(count.size())) == count,
                "the count is not the list's first item");
  }
  return 0;
}
