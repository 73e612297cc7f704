// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/keyboard_bios.h"

#include <string_view>

#include "platform/us_layout.h"

namespace korva {
namespace {

// Keypad 47h-53h with Num Lock on.
constexpr std::string_view kKeypad = "789-456+1230.";

bool is_letter(char c) { return c >= 'a' && c <= 'z'; }

}  // namespace

// A prefix only sets a flag or counter and returns, so a key's meaning depends on the bytes before
// it: E0 marks the next code alone, and E1 swallows two bytes. The Pause sequence E1 1D 45 E1 9D
// C5 is therefore consumed whole, and neither its 1D nor its 45 touches Ctrl or Num Lock.
void KeyboardBios::receive(std::uint8_t byte) {
  if (e1_left_ > 0) {  // the Pause key's own sequence changes no state here
    --e1_left_;
    return;
  }
  if (byte == 0xE1) {
    e1_left_ = 2;
    return;
  }
  if (byte == 0xE0) {
    after_e0_ = true;
    return;
  }
  const bool extended = after_e0_;
  after_e0_ = false;
  const bool release = (byte & 0x80) != 0;
  const std::uint8_t code = byte & 0x7F;

  auto hold = [&](std::uint8_t flag) {
    flags_ = release ? static_cast<std::uint8_t>(flags_ & ~flag) : static_cast<std::uint8_t>(flags_ | flag);
  };
  switch (code) {
    case 0x2A:
      if (!extended) hold(key_flag::kLeftShift);  // E0 2A is the keyboard's own fake shift
      return;
    case 0x36:
      if (!extended) hold(key_flag::kRightShift);
      return;
    case 0x1D: hold(key_flag::kCtrl); return;
    case 0x38: hold(key_flag::kAlt); return;
    default: break;
  }
  // Only modifiers, handled above, care about a release; past this point a release would toggle a
  // lock twice per keystroke or queue the key again.
  if (release) return;
  switch (code) {
    case 0x3A: flags_ ^= key_flag::kCapsLock; return;
    case 0x45: flags_ ^= key_flag::kNumLock; return;
    case 0x46:
      if (!extended) flags_ ^= key_flag::kScrollLock;
      return;
    case 0x52: flags_ ^= key_flag::kInsert; break;
    default: break;
  }
  KeyWord key = translate(code);
  if (extended && (key & 0xFF) == 0) key |= 0xE0;  // the enhanced keyboard's own cursor keys
  push(key);
}

// The order of the tests sets the precedence. Caps Lock swaps the two cases of letters only, so
// Shift with it gives lower case; Ctrl then works from the plain letter, 'c' becoming 3, and Alt
// clears the character last.
KeyWord KeyboardBios::translate(std::uint8_t code) const {
  const KeyWord scan = static_cast<KeyWord>(code << 8);
  if (code < us_layout::kKeys) {
    const char plain = us_layout::kPlain[code], shifted = us_layout::kShifted[code];
    char c = shift() ? shifted : plain;
    if (is_letter(plain) && (flags_ & key_flag::kCapsLock) != 0) c = shift() ? plain : shifted;
    if (ctrl() && is_letter(plain)) c = static_cast<char>(plain - 'a' + 1);
    if (alt()) c = 0;
    return static_cast<KeyWord>(scan | static_cast<std::uint8_t>(c));
  }
  if (code >= 0x47 && code <= 0x53 && (flags_ & key_flag::kNumLock) != 0 && !shift()) {
    // Code 4Fh is index 8 of the string, which gives '1'.
    return static_cast<KeyWord>(scan | static_cast<std::uint8_t>(kKeypad[code - 0x47]));
  }
  return scan;  // function and cursor keys: no character
}

void KeyboardBios::push(KeyWord key) {
  if (key == 0 || count_ == kQueueCapacity) return;  // a full queue drops the key, as the BIOS beeps
  // The oldest key sits at head_, so with head_ 13 and count_ 4 the new one goes to slot 17 % 15 =
  // 2.
  ring_[(head_ + count_) % kQueueCapacity] = key;
  ++count_;
}

std::optional<KeyWord> KeyboardBios::take() {
  if (count_ == 0) return std::nullopt;
  const KeyWord key = ring_[head_];
  head_ = (head_ + 1) % kQueueCapacity;
  --count_;
  return key;
}

}  // namespace korva
