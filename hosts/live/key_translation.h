// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The window's keys as the PC keyboard sends them: scan-code set 1 bytes for every press, auto-repeat and
// release, with the E0 prefix of the extended keys and the Pause key's own sequence. F11 and Alt+Enter
// (fullscreen) and F12 (a picture of the screen) belong to the window and never reach the card, not even the
// Alt of Alt+Enter: a lone Alt press is held back until the next key shows what it is.
//
// A key is named by its USB HID usage on the keyboard page, the code of the key's place rather than of
// what it types: what every window system's physical key codes come down to.

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace korva {

// USB HID usages of the keyboard page (07h), those of the keys a PC keyboard has, and one it lacks.
namespace usb_key {
inline constexpr std::uint16_t kA = 0x04;  // the letters in order, to Z
inline constexpr std::uint16_t kB = 0x05;
inline constexpr std::uint16_t kZ = 0x1D;
inline constexpr std::uint16_t k1 = 0x1E;  // the digits 1 to 9 in order, then 0
inline constexpr std::uint16_t k0 = 0x27;
inline constexpr std::uint16_t kReturn = 0x28;
inline constexpr std::uint16_t kEscape = 0x29;
inline constexpr std::uint16_t kBackspace = 0x2A;
inline constexpr std::uint16_t kTab = 0x2B;
inline constexpr std::uint16_t kSpace = 0x2C;
inline constexpr std::uint16_t kMinus = 0x2D;
inline constexpr std::uint16_t kEquals = 0x2E;
inline constexpr std::uint16_t kLeftBracket = 0x2F;
inline constexpr std::uint16_t kRightBracket = 0x30;
inline constexpr std::uint16_t kBackslash = 0x31;
inline constexpr std::uint16_t kNonUsHash = 0x32;  // beside the larger Enter, where US keyboards have backslash
inline constexpr std::uint16_t kSemicolon = 0x33;
inline constexpr std::uint16_t kApostrophe = 0x34;
inline constexpr std::uint16_t kGrave = 0x35;
inline constexpr std::uint16_t kComma = 0x36;
inline constexpr std::uint16_t kPeriod = 0x37;
inline constexpr std::uint16_t kSlash = 0x38;
inline constexpr std::uint16_t kCapsLock = 0x39;
inline constexpr std::uint16_t kF1 = 0x3A;  // F1 to F12 in order
inline constexpr std::uint16_t kF10 = 0x43;
inline constexpr std::uint16_t kF11 = 0x44;
inline constexpr std::uint16_t kF12 = 0x45;
inline constexpr std::uint16_t kPrintScreen = 0x46;
inline constexpr std::uint16_t kScrollLock = 0x47;
inline constexpr std::uint16_t kPause = 0x48;
inline constexpr std::uint16_t kInsert = 0x49;
inline constexpr std::uint16_t kHome = 0x4A;
inline constexpr std::uint16_t kPageUp = 0x4B;
inline constexpr std::uint16_t kDelete = 0x4C;
inline constexpr std::uint16_t kEnd = 0x4D;
inline constexpr std::uint16_t kPageDown = 0x4E;
inline constexpr std::uint16_t kRight = 0x4F;
inline constexpr std::uint16_t kLeft = 0x50;
inline constexpr std::uint16_t kDown = 0x51;
inline constexpr std::uint16_t kUp = 0x52;
inline constexpr std::uint16_t kNumLock = 0x53;
inline constexpr std::uint16_t kKeypadDivide = 0x54;
inline constexpr std::uint16_t kKeypadMultiply = 0x55;
inline constexpr std::uint16_t kKeypadMinus = 0x56;
inline constexpr std::uint16_t kKeypadPlus = 0x57;
inline constexpr std::uint16_t kKeypadEnter = 0x58;
inline constexpr std::uint16_t kKeypad1 = 0x59;  // the keypad's 1 to 9 in order, then 0
inline constexpr std::uint16_t kKeypad7 = 0x5F;
inline constexpr std::uint16_t kKeypad0 = 0x62;
inline constexpr std::uint16_t kKeypadPeriod = 0x63;
inline constexpr std::uint16_t kNonUsBackslash = 0x64;  // between left Shift and Z
inline constexpr std::uint16_t kApplication = 0x65;
inline constexpr std::uint16_t kF13 = 0x68;
inline constexpr std::uint16_t kLeftCtrl = 0xE0;
inline constexpr std::uint16_t kLeftShift = 0xE1;
inline constexpr std::uint16_t kLeftAlt = 0xE2;
inline constexpr std::uint16_t kLeftGui = 0xE3;
inline constexpr std::uint16_t kRightCtrl = 0xE4;
inline constexpr std::uint16_t kRightShift = 0xE5;
inline constexpr std::uint16_t kRightAlt = 0xE6;
inline constexpr std::uint16_t kRightGui = 0xE7;
// Usages are bytes; a code at or past this one is no key of the page.
inline constexpr std::size_t kCount = 0x100;
}  // namespace usb_key

// The modifiers held with a key, either of each pair.
namespace key_modifier {
inline constexpr std::uint8_t kNone = 0;
inline constexpr std::uint8_t kShift = 1;
inline constexpr std::uint8_t kCtrl = 2;
inline constexpr std::uint8_t kAlt = 4;
}  // namespace key_modifier

struct WindowKey {
  std::uint16_t usage = 0;  // 0: the window system could not tell the key
  bool pressed = false;
  bool repeat = false;  // an auto-repeated press
  std::uint8_t modifiers = key_modifier::kNone;
};

enum class WindowAction : std::uint8_t { None, ToggleFullscreen, SaveScreenshot };

// What one key event of the window becomes: bytes for the card's keyboard, or an action of the window.
struct KeyOutcome {
  std::vector<std::uint8_t> bytes;
  WindowAction action = WindowAction::None;
};

// The bytes of one key event alone (no window keys), given the modifiers held with it; empty for a key
// the PC keyboard does not have.
std::vector<std::uint8_t> set1_bytes(std::uint16_t usage, bool pressed, bool repeat, std::uint8_t modifiers);

// Follows the keys held down, so that a window key's release is kept back with its press and so that the
// card sees every held key released when the window loses the keyboard.
class KeyTranslator {
 public:
  KeyOutcome translate(const WindowKey& key);
  // Releases of every key the card still sees held.
  std::vector<std::uint8_t> release_all();

 private:
  KeyOutcome translate_now(const WindowKey& key);

  std::uint16_t held_alt_ = 0;           // an Alt press not yet given to the card
  std::bitset<usb_key::kCount> held_;    // pressed, as the card saw it
  std::bitset<usb_key::kCount> window_;  // pressed as a window key: its repeats and release are kept back
};

}  // namespace korva
