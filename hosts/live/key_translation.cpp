// SPDX-License-Identifier: GPL-2.0-or-later
#include "hosts/live/key_translation.h"

#include <array>

#include "platform/scancodes.h"

namespace korva {
namespace {

using namespace usb_key;

// Set 1 make codes by USB usage; bit 8 marks the extended keys that come after an E0 byte.
constexpr std::uint16_t kExtended = 0x100;

constexpr std::array<std::uint16_t, kCount> make_table() {
  std::array<std::uint16_t, kCount> t{};
  const std::uint16_t letters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
                                     0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
  for (int i = 0; i < 26; ++i) t[kA + i] = letters[i];
  for (int i = 0; i < 9; ++i) t[k1 + i] = static_cast<std::uint16_t>(0x02 + i);
  t[k0] = 0x0B;
  t[kReturn] = 0x1C;
  t[kEscape] = 0x01;
  t[kBackspace] = 0x0E;
  t[kTab] = 0x0F;
  t[kSpace] = 0x39;
  t[kMinus] = 0x0C;
  t[kEquals] = 0x0D;
  t[kLeftBracket] = 0x1A;
  t[kRightBracket] = 0x1B;
  t[kBackslash] = 0x2B;
  t[kNonUsHash] = 0x2B;  // the same position on keyboards with the larger Enter
  t[kSemicolon] = 0x27;
  t[kApostrophe] = 0x28;
  t[kGrave] = 0x29;
  t[kComma] = 0x33;
  t[kPeriod] = 0x34;
  t[kSlash] = 0x35;
  t[kCapsLock] = 0x3A;
  for (int i = 0; i < 10; ++i) t[kF1 + i] = static_cast<std::uint16_t>(0x3B + i);
  t[kF11] = 0x57;
  t[kF12] = 0x58;
  t[kScrollLock] = 0x46;
  t[kInsert] = kExtended | 0x52;
  t[kHome] = kExtended | 0x47;
  t[kPageUp] = kExtended | 0x49;
  t[kDelete] = kExtended | 0x53;
  t[kEnd] = kExtended | 0x4F;
  t[kPageDown] = kExtended | 0x51;
  t[kRight] = kExtended | 0x4D;
  t[kLeft] = kExtended | 0x4B;
  t[kDown] = kExtended | 0x50;
  t[kUp] = kExtended | 0x48;
  t[kNumLock] = 0x45;
  t[kKeypadDivide] = kExtended | 0x35;
  t[kKeypadMultiply] = 0x37;
  t[kKeypadMinus] = 0x4A;
  t[kKeypadPlus] = 0x4E;
  t[kKeypadEnter] = kExtended | 0x1C;
  const std::uint16_t keypad[10] = {0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49, 0x52};  // 1-9, 0
  for (int i = 0; i < 10; ++i) t[kKeypad1 + i] = keypad[i];
  t[kKeypadPeriod] = 0x53;
  t[kNonUsBackslash] = 0x56;
  t[kApplication] = kExtended | 0x5D;
  t[kLeftCtrl] = 0x1D;
  t[kLeftShift] = 0x2A;
  t[kLeftAlt] = 0x38;
  t[kLeftGui] = kExtended | 0x5B;
  t[kRightCtrl] = kExtended | 0x1D;
  t[kRightShift] = 0x36;
  t[kRightAlt] = kExtended | 0x38;
  t[kRightGui] = kExtended | 0x5C;
  return t;
}

constexpr std::array<std::uint16_t, kCount> kMakeCodes = make_table();

// Ctrl+Pause, and Ctrl+Scroll Lock on keyboards without Pause: the Break key, whose press the keyboard
// sends with its release at once.
const std::vector<std::uint8_t>& break_bytes() {
  static const std::vector<std::uint8_t> bytes = key_bytes("break");
  return bytes;
}

bool is_alt(std::uint16_t u) { return u == kLeftAlt || u == kRightAlt; }
bool is_enter(std::uint16_t u) { return u == kReturn || u == kKeypadEnter; }

}  // namespace

std::vector<std::uint8_t> set1_bytes(std::uint16_t usage, bool pressed, bool repeat, std::uint8_t modifiers) {
  const bool ctrl = (modifiers & key_modifier::kCtrl) != 0;
  const bool shift = (modifiers & key_modifier::kShift) != 0;
  const bool alt = (modifiers & key_modifier::kAlt) != 0;
  if (usage == kPause || (ctrl && usage == kScrollLock)) {
    // Neither repeats nor sends anything on its release.
    if (!pressed || repeat) return {};
    if (ctrl) return break_bytes();
    return key_bytes("pause");  // its whole sequence on the press
  }
  if (usage == kPrintScreen) {
    if (alt) return {static_cast<std::uint8_t>(pressed ? 0x54 : 0xD4)};  // System Request
    if (ctrl || shift) return {0xE0, static_cast<std::uint8_t>(pressed ? 0x37 : 0xB7)};
    // Alone, the keyboard wraps it in a shift of its own that the system ignores.
    if (pressed) return {0xE0, 0x2A, 0xE0, 0x37};
    return {0xE0, 0xB7, 0xE0, 0xAA};
  }
  if (usage >= kCount) return {};
  const std::uint16_t make = kMakeCodes[usage];
  if (make == 0) return {};
  const auto code = static_cast<std::uint8_t>((make & 0x7F) | (pressed ? 0 : 0x80));
  if ((make & kExtended) != 0) return {0xE0, code};
  return {code};
}

KeyOutcome KeyTranslator::translate(const WindowKey& key) {
  if (held_alt_ != 0) {
    const std::uint16_t alt = held_alt_;
    if (key.usage == alt && key.pressed) return {};  // its auto-repeat, while it is still unknown
    held_alt_ = 0;
    if (key.pressed && is_enter(key.usage)) {
      // Alt+Enter: the Alt is the window's too, and its release is kept back with the Enter's.
      window_[alt] = true;
      WindowKey with_alt = key;
      with_alt.modifiers = static_cast<std::uint8_t>(with_alt.modifiers | key_modifier::kAlt);
      return translate_now(with_alt);
    }
    // Anything else: the Alt press first, then the key, in the order they came.
    held_[alt] = true;
    KeyOutcome out;
    out.bytes = set1_bytes(alt, true, false, key.modifiers);
    const KeyOutcome next = translate_now(key);
    out.bytes.insert(out.bytes.end(), next.bytes.begin(), next.bytes.end());
    out.action = next.action;
    return out;
  }
  if (key.pressed && !key.repeat && is_alt(key.usage)) {
    held_alt_ = key.usage;
    return {};
  }
  return translate_now(key);
}

KeyOutcome KeyTranslator::translate_now(const WindowKey& key) {
  KeyOutcome out;
  const std::uint16_t u = key.usage;
  if (u == 0 || u >= kCount) return out;

  if (key.pressed) {
    const bool alt_enter = (u == kReturn || u == kKeypadEnter) && (key.modifiers & key_modifier::kAlt) != 0;
    if (u == kF11 || u == kF12 || alt_enter || window_[u]) {
      if (!key.repeat && !window_[u]) {
        out.action = u == kF12 ? WindowAction::SaveScreenshot : WindowAction::ToggleFullscreen;
      }
      window_[u] = true;
      return out;
    }
    // The Pause and Break keys send nothing on their release: the card never sees them held.
    const bool no_release = u == kPause || (u == kScrollLock && (key.modifiers & key_modifier::kCtrl) != 0);
    if (!no_release) held_[u] = true;
  } else {
    if (window_[u]) {
      window_[u] = false;
      return out;
    }
    if (!held_[u]) return out;  // pressed before the window had the keyboard
    held_[u] = false;
  }
  out.bytes = set1_bytes(u, key.pressed, key.repeat, key.modifiers);
  return out;
}

std::vector<std::uint8_t> KeyTranslator::release_all() {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < held_.size(); ++i) {
    if (!held_[i]) continue;
    const std::vector<std::uint8_t> r = set1_bytes(static_cast<std::uint16_t>(i), false, false, key_modifier::kNone);
    bytes.insert(bytes.end(), r.begin(), r.end());
  }
  held_.reset();
  window_.reset();
  held_alt_ = 0;  // the card never saw it pressed
  return bytes;
}

}  // namespace korva
