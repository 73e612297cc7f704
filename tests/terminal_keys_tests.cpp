// SPDX-License-Identifier: GPL-2.0-or-later
// A terminal's bytes read back as keys: however they are split between reads, and with what the terminal
// says of itself passed over.

#include <gtest/gtest.h>

#include "hosts/live/key_translation.h"
#include "hosts/terminal/terminal_keys.h"

namespace korva {
namespace {

using namespace usb_key;
// Checks the terminal's key handling in both directions: bytes parsed into keys with modifiers,
// and a key turned into the press and release bytes of a PC keyboard. The parser keeps unfinished
// sequences between calls, so keys_of feeds a string in pieces, gathers the keys from each feed
// and ends with quiet(), which gives up what was still being held back. The table test runs each
// string through it at several piece sizes and expects the same keys.
constexpr std::uint8_t kShift = key_modifier::kShift;
constexpr std::uint8_t kCtrl = key_modifier::kCtrl;
constexpr std::uint8_t kAlt = key_modifier::kAlt;

std::vector<TerminalKey> keys_of(std::string_view bytes, std::size_t split) {
  TerminalKeyParser parser;
  std::vector<TerminalKey> keys;
  // `split` must not be 0, or the loop would not advance; substr shortens the last piece by
  // itself.
  for (std::size_t i = 0; i < bytes.size(); i += split) {
    const std::vector<TerminalKey> k = parser.feed(bytes.substr(i, split));
    keys.insert(keys.end(), k.begin(), k.end());
  }
  // Without this a final lone escape would be missing, since feed holds it back.
  const std::vector<TerminalKey> rest = parser.quiet();
  keys.insert(keys.end(), rest.begin(), rest.end());
  return keys;
}

TEST(TerminalKeys, SequencesAreKeysHoweverTheyAreSplit) {
  struct Case {
    const char* bytes;
    std::vector<TerminalKey> keys;
  };
  // The strings are read up to their first zero byte, so a case cannot contain one.
  const Case cases[] = {
      {"aZ1!", {{kA, 0}, {kZ, kShift}, {k1, 0}, {k1, kShift}}},
      {"\r\t\x7f\x01", {{kReturn, 0}, {kTab, 0}, {kBackspace, 0}, {kA, kCtrl}}},
      {"\x1b[A\x1b[B\x1bOC\x1bOD\x1b[H\x1b[F", {{kUp, 0}, {kDown, 0}, {kRight, 0}, {kLeft, 0}, {kHome, 0}, {kEnd, 0}}},
      {"\x1b[1;2A\x1b[1;3B\x1b[1;5C\x1b[1;8D",
       {{kUp, kShift}, {kDown, kAlt}, {kRight, kCtrl}, {kLeft, kShift | kAlt | kCtrl}}},
      {"\x1b[2~\x1b[3;5~\x1b[5~\x1b[6~", {{kInsert, 0}, {kDelete, kCtrl}, {kPageUp, 0}, {kPageDown, 0}}},
      {"\x1bOP\x1b[15~\x1b[21~\x1b[24;2~\x1b[1;5S",
       {{kF1, 0}, {kF1 + 4, 0}, {kF10, 0}, {kF12, kShift}, {kF1 + 3, kCtrl}}},
      {"\x1b[[A\x1b[[E", {{kF1, 0}, {kF1 + 4, 0}}},  // the Linux console
      {"\x1b[Z\x1b[97;5u", {{kTab, kShift}, {kA, kCtrl}}},
      {"\x1bx\x1b\x1b[A", {{static_cast<std::uint16_t>(kA + 23), kAlt}, {kEscape, 0}, {kUp, 0}}},
      // Answers and reports: no keys.
      {"\x1b[?62;4c\x1b[6;20;10t\x1b_Gi=31;OK\x1b\\\x1bP>|xterm\x1b\\\x1b]11;rgb:0/0/0\a\x1b[I\x1b[12;40R", {}},
      {"\xc3\xa9q", {{static_cast<std::uint16_t>(kA + 16), 0}}},  // a character no PC key types
  };
  for (const Case& c : cases) {
    // One byte at a time cuts inside every sequence, three cuts at shifting places, and 1000
    // exceeds each case and passes it whole.
    for (const std::size_t split : {std::size_t{1}, std::size_t{3}, std::size_t{1000}}) {
      EXPECT_EQ(keys_of(c.bytes, split), c.keys) << testing::PrintToString(std::string(c.bytes)) << " split " << split;
    }
  }
}

// Escape is both a key and the first byte of longer sequences, so feed reports nothing until
// quiet() settles that no more is coming.
TEST(TerminalKeys, ALoneEscapeWaitsToSeeWhatFollows) {
  TerminalKeyParser parser;
  EXPECT_TRUE(parser.feed("\x1b").empty());
  EXPECT_TRUE(parser.incomplete());
  EXPECT_EQ(parser.quiet(), (std::vector<TerminalKey>{{kEscape, 0}}));
  EXPECT_FALSE(parser.incomplete());
}

// A release is the press code plus 0x80, as 0x1E and 0x9E. Modifiers go down first and come up in
// reverse order, and an extended key such as the right arrow repeats its 0xE0 prefix on release.
TEST(TerminalKeys, EachKeyIsPressedAndReleasedWithinItsModifiers) {
  EXPECT_EQ(terminal_key_bytes({kA, 0}), (std::vector<std::uint8_t>{0x1E, 0x9E}));
  EXPECT_EQ(terminal_key_bytes({kRight, kCtrl | kShift}),
            (std::vector<std::uint8_t>{0x1D, 0x2A, 0xE0, 0x4D, 0xE0, 0xCD, 0xAA, 0x9D}));
  EXPECT_EQ(terminal_key_bytes({kF11, kAlt}), (std::vector<std::uint8_t>{0x38, 0x57, 0xD7, 0xB8}));
}

}  // namespace
}  // namespace korva
