// SPDX-License-Identifier: GPL-2.0-or-later
// Reading stored items from an arbitrary list: the reader never looks outside the list, every read that
// succeeds moves it forward (so reading until an error always ends), and it fails only with its own errors.

#include <cmath>
#include <string>
#include <vector>

#include "runtime/read_items.h"
#include "support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korva;
  fuzz::InputReader in(data, size);
  // The first byte picks which reads come in turn, a bit a read (1: a number), and where the first item is.
  const std::uint8_t kinds = in.byte();
  const std::uint8_t first = in.byte();
  const std::string_view rest = in.rest();
  // A list of its own size on the heap, so that a read past its end is caught.
  std::vector<std::uint8_t> list(rest.begin(), rest.end());

  fuzz::FuzzMachine m;
  m.rt.module.data = list;
  m.rt.module.first_item = first % 4;
  std::size_t last_position = m.rt.module.first_item;
  for (std::size_t read = 0;; ++read) {
    bool number = ((kinds >> (read % 8)) & 1) != 0;
    float value = 0;
    std::string text;
    const MessageId id = fuzz::raised(
        [&] {
          if (number) {
            read_number(m.rt, value);
          } else {
            read_text(m.rt, text);
          }
        },
        {msg::kOutOfData, msg::kSyntaxError, msg::kOverflow, msg::kTypeMismatch, msg::kOutOfStringSpace});
    if (id != 0) break;
    const std::size_t position = m.rt.reader.position;
    fuzz::check(position > last_position, "a read that did not move the reader");
    fuzz::check(position <= list.size() + 2, "the reader ran past the list's end");
    last_position = position;
    fuzz::check(!std::isnan(value) && !std::isinf(value), "a number that is no finite value");
    fuzz::check(text.size() <= kStringSpace, "a text larger than the string space");
  }
  return 0;
}
