// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// What a terminal sends for its keys, read back as keys: characters, control characters, and the escape
// sequences of the cursor keys, the editing keys and the function keys (in their xterm, VT220 and Linux
// console forms, with the modifiers where the terminal reports them). A terminal sends presses only: each
// key becomes its press and its release, with its modifiers pressed around it. The keys are named by USB
// usage, as the window's are, and reach the card through the same translation to scan codes.
//
// What the terminal sends unasked about itself (answers to queries, focus reports) is no key and is passed
// over; so is a character that no key of the PC's types.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korva {

struct TerminalKey {
  std::uint16_t usage = 0;
  std::uint8_t modifiers = 0;  // key_modifier bits
  bool operator==(const TerminalKey&) const = default;
};

class TerminalKeyParser {
 public:
  // The keys that `bytes`, after what came before, complete.
  std::vector<TerminalKey> feed(std::string_view bytes);
  // True while what came last may still be the start of a longer sequence (a lone Escape).
  bool incomplete() const { return !pending_.empty(); }
  // Nothing more came soon: what is pending is taken as it stands (Escape, or Alt and a key).
  std::vector<TerminalKey> quiet();

 private:
  // Parses one key or sequence at the start of pending_: the bytes it took, 0 when it needs more.
  std::size_t take(bool complete, std::vector<TerminalKey>& keys) const;

  std::string pending_;
};

// The card's keyboard bytes for one key: its modifiers pressed, the key pressed and released, the
// modifiers released.
std::vector<std::uint8_t> terminal_key_bytes(const TerminalKey& key);

}  // namespace korva
