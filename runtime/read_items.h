// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Reading the program's stored items in order, as numbers or as texts.

#include <cstddef>
#include <string>

namespace korva {

struct Runtime;

// The forward-only reading position in the stored items; the first read sets it to the module's first item.
struct TuneReader {
  bool set = false;
  std::size_t position = 0;
};

// Each takes the next item and stores it; both move the reader forward, past the comma or the record's
// end that follows the item.
void read_number(Runtime& rt, float& into);
void read_text(Runtime& rt, std::string& into);

// Texts longer than this do not fit in the string space.
inline constexpr std::size_t kStringSpace = 32'767;

}  // namespace korva
