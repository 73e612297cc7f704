// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The US keyboard layout: the character that each key of scan codes 00h-39h types, plain and with
// Shift, 0 where it types none. The keyboard BIOS translates scan codes with it; a scripted key finds
// in it the key that types a character.

#include <cstddef>
#include <cstdint>
#include <optional>

namespace korva::us_layout {

inline constexpr std::size_t kKeys = 0x3A;

inline constexpr char kPlain[] =
    "\0\x1b"
    "1234567890-=\b\t"
    "qwertyuiop[]\r\0"
    "asdfghjkl;'`\0\\"
    "zxcvbnm,./\0*\0 ";
inline constexpr char kShifted[] =
    "\0\x1b"
    "!@#$%^&*()_+\b\t"
    "QWERTYUIOP{}\r\0"
    "ASDFGHJKL:\"~\0|"
    "ZXCVBNM<>?\0*\0 ";
static_assert(sizeof kPlain == kKeys + 1 && sizeof kShifted == kKeys + 1);

inline constexpr std::uint8_t kKeypadStar = 0x37;

struct CharacterKey {
  std::uint8_t code = 0;
  bool shift = false;
  bool operator==(const CharacterKey&) const = default;
};

// The key that types a printable character (space to tilde), with Shift or without: a plain key before
// a shifted one, and "*" as Shift+8 on the main keys rather than the keypad's. nullopt when none does.
constexpr std::optional<CharacterKey> key_for(char c) {
  if (c < 0x20 || c > 0x7E) return std::nullopt;
  for (const bool shift : {false, true}) {
    const char* layer = shift ? kShifted : kPlain;
    for (std::size_t code = 0; code < kKeys; ++code) {
      if (code != kKeypadStar && layer[code] == c) return CharacterKey{static_cast<std::uint8_t>(code), shift};
    }
  }
  return std::nullopt;
}

}  // namespace korva::us_layout
