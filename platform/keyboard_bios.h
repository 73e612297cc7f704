// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The system's own keyboard handling: the Shift, Ctrl and Alt state, the lock keys and the
// type-ahead queue that character keys go into.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace korva {

// The BIOS keyboard flags (bit 0 right Shift, 1 left Shift, 2 Ctrl, 3 Alt, 4-6 the lock states, 7 Insert).
namespace key_flag {
inline constexpr std::uint8_t kRightShift = 0x01;
inline constexpr std::uint8_t kLeftShift = 0x02;
inline constexpr std::uint8_t kCtrl = 0x04;
inline constexpr std::uint8_t kAlt = 0x08;
inline constexpr std::uint8_t kScrollLock = 0x10;
inline constexpr std::uint8_t kNumLock = 0x20;
inline constexpr std::uint8_t kCapsLock = 0x40;
inline constexpr std::uint8_t kInsert = 0x80;
}  // namespace key_flag

// A key in the type-ahead queue: scan code in the high byte, character in the low byte.
using KeyWord = std::uint16_t;

class KeyboardBios {
 public:
  static constexpr std::size_t kQueueCapacity = 15;  // the BIOS ring of 16 words keeps one free

  // One byte of scan-code set 1, as the system's keyboard handler receives it.
  void receive(std::uint8_t byte);

  std::uint8_t flags() const { return flags_; }
  bool shift() const { return (flags_ & (key_flag::kLeftShift | key_flag::kRightShift)) != 0; }
  bool ctrl() const { return (flags_ & key_flag::kCtrl) != 0; }
  bool alt() const { return (flags_ & key_flag::kAlt) != 0; }

  std::size_t queued() const { return count_; }
  std::optional<KeyWord> take();
  void flush() { count_ = 0; }

 private:
  void push(KeyWord key);
  KeyWord translate(std::uint8_t code) const;

  std::uint8_t flags_ = 0;
  bool after_e0_ = false;
  int e1_left_ = 0;  // bytes of the Pause key's sequence still to come
  std::array<KeyWord, kQueueCapacity> ring_{};
  std::size_t head_ = 0;
  std::size_t count_ = 0;
};

}  // namespace korva
