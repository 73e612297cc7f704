// SPDX-License-Identifier: GPL-2.0-or-later
#include "session/printable.h"

#include <cstdint>
#include <cstdio>

namespace korva {
namespace {

// The length of the UTF-8 sequence that begins at `at`, 0 when there is none there or it is a C1 control.
std::size_t shown_sequence(std::string_view text, std::size_t at) {
  const auto lead = static_cast<std::uint8_t>(text[at]);
  // Continuation bytes and the leads C0 and C1 get 0. A lead above F4 gets 3 from the second test,
  // so the next line must refuse it by name.
  const std::size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
  if (length == 0 || lead > 0xF4 || at + length > text.size()) return 0;
  // Keeps the lead's payload bits: the mask is 1F for two bytes, 0F for three and 07 for four.
  std::uint32_t point = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<std::uint8_t>(text[at + i]);
    if ((next & 0xC0) != 0x80) return 0;
    point = point << 6 | (next & 0x3F);
  }
  const std::uint32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
  // Refuses overlong forms, such as E0 80 80, which decodes to 0 where three bytes need at least
  // 800, and also surrogates.
  if (point < least[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return 0;
  return point <= 0x9F ? 0 : length;
}

}  // namespace

std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const auto byte = static_cast<std::uint8_t>(text[at]);
    if (byte >= 0x20 && byte < 0x7F) {
      out += text[at++];
      continue;
    }
    // A bad sequence costs one byte only: it is escaped, and the next byte is judged afresh.
    if (const std::size_t length = byte >= 0x80 ? shown_sequence(text, at) : 0; length > 0) {
      out.append(text.substr(at, length));
      at += length;
      continue;
    }
    char escaped[5];
    std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
    out += escaped;
    ++at;
  }
  return out;
}

}  // namespace korva
