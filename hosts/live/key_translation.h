// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The window's keys as the PC keyboard sends them: scan-code set 1 bytes for every press, auto-repeat and
// release, with the E0 prefix of the extended keys and the Pause key's own sequence. F11 and Alt+Enter
// (fullscreen) and F12 (a picture of the screen) belong to the window and never reach the card, not even the
// Alt of Alt+Enter: a lone Alt press is held back until the next key shows what it is.
//
// A key is named by its USB HID usage on the keyboard page, the code of the key's place rather than of
// what it types (platform/key_table.h).

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/key_table.h"

namespace korva {

// USB HID usages of the keyboard page (07h), those of the keys a PC keyboard has (from the key table, by
// the name a page gives each), and one it lacks.
namespace usb_key {
inline constexpr std::uint16_t kA = usage_of_page_code("KeyA");  // the letters in order, to Z
inline constexpr std::uint16_t kB = usage_of_page_code("KeyB");
inline constexpr std::uint16_t kZ = usage_of_page_code("KeyZ");
inline constexpr std::uint16_t k1 = usage_of_page_code("Digit1");  // the digits 1 to 9 in order, then 0
inline constexpr std::uint16_t k0 = usage_of_page_code("Digit0");
inline constexpr std::uint16_t kReturn = usage_of_page_code("Enter");
inline constexpr std::uint16_t kEscape = usage_of_page_code("Escape");
inline constexpr std::uint16_t kBackspace = usage_of_page_code("Backspace");
inline constexpr std::uint16_t kTab = usage_of_page_code("Tab");
inline constexpr std::uint16_t kSpace = usage_of_page_code("Space");
inline constexpr std::uint16_t kMinus = usage_of_page_code("Minus");
inline constexpr std::uint16_t kEquals = usage_of_page_code("Equal");
inline constexpr std::uint16_t kLeftBracket = usage_of_page_code("BracketLeft");
inline constexpr std::uint16_t kRightBracket = usage_of_page_code("BracketRight");
inline constexpr std::uint16_t kBackslash = usage_of_page_code("Backslash");
inline constexpr std::uint16_t kSemicolon = usage_of_page_code("Semicolon");
inline constexpr std::uint16_t kApostrophe = usage_of_page_code("Quote");
inline constexpr std::uint16_t kGrave = usage_of_page_code("Backquote");
inline constexpr std::uint16_t kComma = usage_of_page_code("Comma");
inline constexpr std::uint16_t kPeriod = usage_of_page_code("Period");
inline constexpr std::uint16_t kSlash = usage_of_page_code("Slash");
inline constexpr std::uint16_t kCapsLock = usage_of_page_code("CapsLock");
inline constexpr std::uint16_t kF1 = usage_of_page_code("F1");  // F1 to F12 in order
inline constexpr std::uint16_t kF10 = usage_of_page_code("F10");
inline constexpr std::uint16_t kF11 = usage_of_page_code("F11");
inline constexpr std::uint16_t kF12 = usage_of_page_code("F12");
inline constexpr std::uint16_t kPrintScreen = usage_of_page_code("PrintScreen");
inline constexpr std::uint16_t kScrollLock = usage_of_page_code("ScrollLock");
inline constexpr std::uint16_t kPause = usage_of_page_code("Pause");
inline constexpr std::uint16_t kInsert = usage_of_page_code("Insert");
inline constexpr std::uint16_t kHome = usage_of_page_code("Home");
inline constexpr std::uint16_t kPageUp = usage_of_page_code("PageUp");
inline constexpr std::uint16_t kDelete = usage_of_page_code("Delete");
inline constexpr std::uint16_t kEnd = usage_of_page_code("End");
inline constexpr std::uint16_t kPageDown = usage_of_page_code("PageDown");
inline constexpr std::uint16_t kRight = usage_of_page_code("ArrowRight");
inline constexpr std::uint16_t kLeft = usage_of_page_code("ArrowLeft");
inline constexpr std::uint16_t kDown = usage_of_page_code("ArrowDown");
inline constexpr std::uint16_t kUp = usage_of_page_code("ArrowUp");
inline constexpr std::uint16_t kNumLock = usage_of_page_code("NumLock");
inline constexpr std::uint16_t kKeypadDivide = usage_of_page_code("NumpadDivide");
inline constexpr std::uint16_t kKeypadMultiply = usage_of_page_code("NumpadMultiply");
inline constexpr std::uint16_t kKeypadMinus = usage_of_page_code("NumpadSubtract");
inline constexpr std::uint16_t kKeypadPlus = usage_of_page_code("NumpadAdd");
inline constexpr std::uint16_t kKeypadEnter = usage_of_page_code("NumpadEnter");
inline constexpr std::uint16_t kKeypad1 = usage_of_page_code("Numpad1");  // the keypad's 1 to 9 in order, then 0
inline constexpr std::uint16_t kKeypad7 = usage_of_page_code("Numpad7");
inline constexpr std::uint16_t kKeypad0 = usage_of_page_code("Numpad0");
inline constexpr std::uint16_t kKeypadPeriod = usage_of_page_code("NumpadDecimal");
inline constexpr std::uint16_t kNonUsBackslash = usage_of_page_code("IntlBackslash");  // between left Shift and Z
inline constexpr std::uint16_t kApplication = usage_of_page_code("ContextMenu");
inline constexpr std::uint16_t kLeftCtrl = usage_of_page_code("ControlLeft");
inline constexpr std::uint16_t kLeftShift = usage_of_page_code("ShiftLeft");
inline constexpr std::uint16_t kLeftAlt = usage_of_page_code("AltLeft");
inline constexpr std::uint16_t kLeftGui = usage_of_page_code("MetaLeft");
inline constexpr std::uint16_t kRightCtrl = usage_of_page_code("ControlRight");
inline constexpr std::uint16_t kRightShift = usage_of_page_code("ShiftRight");
inline constexpr std::uint16_t kRightAlt = usage_of_page_code("AltRight");
inline constexpr std::uint16_t kRightGui = usage_of_page_code("MetaRight");
inline constexpr std::uint16_t kF13 = 0x68;  // no key of the PC's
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

// The names a web page's keyboard events give the keys (KeyboardEvent.code) with their usages, a line
// "CODE USAGE" each, for the page to name its keys as the window does.
std::string page_key_usages();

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
