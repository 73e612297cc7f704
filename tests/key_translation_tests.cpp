// SPDX-License-Identifier: GPL-2.0-or-later
// The window's keys, by their USB usage, and the terminal's characters as scan-code set 1 bytes.

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <sstream>
#include <string>

#include "hosts/live/key_translation.h"
#include "hosts/live/terminal_keyboard.h"
#include "platform/key_table.h"
#include "platform/scancodes.h"
#include "platform/us_layout.h"

namespace korva {
namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace usb_key;
using namespace key_modifier;

// The keyboard's vocabulary has three ways in: a key's name (--keys), the character it types (--keys and the
// terminal) and the window's USB usage. Every key reached more than one way must send the same bytes by
// each: a byte changed in any one of the tables breaks this.
TEST(KeyVocabulary, NamesCharactersAndUsagesSendTheSameBytes) {
  // One row pairs a window key with the name or character that stands for it in the --keys
  // vocabulary. Space has two rows because it can be reached both as "space" and as " ".
  struct Case {
    std::uint16_t usage;
    std::string key;  // a name, or the character the key types
    // Two rows need this. Pause sends the Break bytes when Ctrl is held, and "printscreen" is
    // compared with the Shift form, because a bare Print Screen wraps its code in an extra E0 2A
    // on the press and E0 AA on the release.
    std::uint8_t modifiers = kNone;
  };
  // A vector rather than an array, because the loops below append the letters, digits and function
  // keys.
  std::vector<Case> cases = {
      {kReturn, "enter"},
      {kEscape, "esc"},
      {kBackspace, "backspace"},
      {kTab, "tab"},
      {kSpace, "space"},
      {kSpace, " "},
      {kMinus, "-"},
      {kEquals, "="},
      {kLeftBracket, "["},
      {kRightBracket, "]"},
      {kBackslash, "\\"},
      {kSemicolon, ";"},
      {kApostrophe, "'"},
      {kGrave, "`"},
      {kComma, ","},
      {kPeriod, "."},
      {kSlash, "/"},
      {kCapsLock, "capslock"},
      {kScrollLock, "scrolllock"},
      {kNumLock, "numlock"},
      {kInsert, "insert"},
      {kDelete, "delete"},
      {kHome, "home"},
      {kEnd, "end"},
      {kPageUp, "pageup"},
      {kPageDown, "pagedown"},
      {kUp, "up"},
      {kDown, "down"},
      {kLeft, "left"},
      {kRight, "right"},
      {kLeftShift, "shift"},
      {kRightShift, "rshift"},
      {kLeftCtrl, "ctrl"},
      {kRightCtrl, "rctrl"},
      {kLeftAlt, "alt"},
      {kRightAlt, "ralt"},
      {kPause, "pause"},
      {kPause, "break", kCtrl},
      {kPrintScreen, "printscreen", kShift},
  };
  // Relies on the letter usages being consecutive from kA: i = 23 pairs kA + 23 with "x".
  for (int i = 0; i < 26; ++i)
    cases.push_back({static_cast<std::uint16_t>(kA + i), std::string(1, static_cast<char>('a' + i))});
  // The digit usages start at 1 and end with 0, so the character comes from a string in that
  // order: i = 9 pairs k1 + 9 with "0", where '1' + i would give ':'.
  for (int i = 0; i < 10; ++i) {
    cases.push_back({static_cast<std::uint16_t>(k1 + i), std::string(1, "1234567890"[i])});
  }
  // F11 and F12 are counted from kF11: i = 10 gives kF11 with "f11" and i = 11 gives kF11 + 1 with
  // "f12". Both have bytes here although KeyTranslator keeps them for the window, since set1_bytes
  // is called directly.
  for (int i = 0; i < 12; ++i) {
    cases.push_back({static_cast<std::uint16_t>(i < 10 ? kF1 + i : kF11 + (i - 10)), "f" + std::to_string(i + 1)});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // A name or character gives two strokes, the press and then the release. The size is asserted
    // because both are indexed below, and a failure ends the whole test, not just this row.
    const std::vector<KeyStroke> strokes = key_strokes_for(c.key);
    ASSERT_EQ(strokes.size(), 2u);
    // The arguments after the usage are pressed and repeat, so this is a first press and not an
    // auto-repeat.
    Bytes window = set1_bytes(c.usage, true, false, c.modifiers);
    // A key the keyboard sends whole on its press (Pause, Break) sends nothing on its release.
    if (const Bytes released = set1_bytes(c.usage, false, false, c.modifiers); !released.empty()) {
      // Press and release are compared separately, so a byte that moved from one to the other
      // would be noticed even if the joined bytes were equal.
      EXPECT_EQ(window, strokes[0].bytes);
      EXPECT_EQ(released, strokes[1].bytes);
    } else {
      // A key sent whole has no release to set against the second stroke, so all the bytes of the
      // name are compared with the single press.
      EXPECT_EQ(window, key_bytes(c.key));
    }
  }
  // Ctrl+C in the terminal is Ctrl+Break on the card's keyboard, as --keys ctrl+break sends it.
  EXPECT_EQ(ctrl_break_bytes(), key_bytes("ctrl+break"));
  // Spelled out because the comparison above would still pass if both sides were wrong in the same
  // way: Ctrl down (1D), Break down and up (E0 46, E0 C6), Ctrl up (9D, which is 1D + 80).
  EXPECT_EQ(ctrl_break_bytes(), (Bytes{0x1D, 0xE0, 0x46, 0xE0, 0xC6, 0x9D}));
}

// A handful of keys with their bytes written out here, apart from the key table: each way a key reaches the
// card (its row, the window's usage, a page's name, a script's name or character) must send exactly these.
TEST(KeyVocabulary, WellKnownKeysSendTheirOwnBytesEveryWay) {
  const struct {
    std::string_view page_code;
    std::uint16_t usage;
    std::string script;  // a name or the character the key types; empty: a script cannot name it
    Bytes press, release;
  } cases[] = {
      {"F12", 0x45, "f12", {0x58}, {0xD8}},
      {"F11", 0x44, "f11", {0x57}, {0xD7}},
      {"F1", 0x3A, "f1", {0x3B}, {0xBB}},
      {"Semicolon", 0x33, ";", {0x27}, {0xA7}},
      {"Backquote", 0x35, "`", {0x29}, {0xA9}},
      {"KeyA", 0x04, "a", {0x1E}, {0x9E}},
      {"KeyZ", 0x1D, "z", {0x2C}, {0xAC}},
      {"Digit0", 0x27, "0", {0x0B}, {0x8B}},
      {"Enter", 0x28, "enter", {0x1C}, {0x9C}},
      {"Escape", 0x29, "esc", {0x01}, {0x81}},
      {"Space", 0x2C, "space", {0x39}, {0xB9}},
      {"ShiftLeft", 0xE1, "shift", {0x2A}, {0xAA}},
      {"ControlLeft", 0xE0, "ctrl", {0x1D}, {0x9D}},
      {"ControlRight", 0xE4, "rctrl", {0xE0, 0x1D}, {0xE0, 0x9D}},
      {"NumLock", 0x53, "numlock", {0x45}, {0xC5}},
      {"ScrollLock", 0x47, "scrolllock", {0x46}, {0xC6}},
      {"ArrowUp", 0x52, "up", {0xE0, 0x48}, {0xE0, 0xC8}},
      {"Delete", 0x4C, "delete", {0xE0, 0x53}, {0xE0, 0xD3}},
      {"NumpadEnter", 0x58, "", {0xE0, 0x1C}, {0xE0, 0x9C}},
      {"Numpad7", 0x5F, "", {0x47}, {0xC7}},
      {"Pause", 0x48, "pause", {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}, {}},
  };
  const std::string page = page_key_usages();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.page_code));
    const PcKey* row = key_of_page_code(c.page_code);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->usage, c.usage);
    EXPECT_EQ(press_bytes(*row), c.press);
    EXPECT_EQ(release_bytes(*row), c.release);
    EXPECT_EQ(set1_bytes(c.usage, true, false, kNone), c.press);
    EXPECT_EQ(set1_bytes(c.usage, false, false, kNone), c.release);
    EXPECT_NE(page.find(std::string(c.page_code) + " " + std::to_string(c.usage) + "\n"), std::string::npos);
    if (!c.script.empty()) {
      const std::vector<KeyStroke> strokes = key_strokes_for(c.script);
      ASSERT_EQ(strokes.size(), 2u);
      EXPECT_EQ(strokes[0].bytes, c.press);
      EXPECT_EQ(strokes[1].bytes, c.release);
    }
  }
}

// Every lookup finds each row of the key table as it is, and nothing the table does not have: by name, by
// usage, by a page's name, and by the character a key types.
TEST(KeyVocabulary, EveryLookupAgreesWithTheKeyTableBothWays) {
  std::map<std::string, std::uint16_t> page_wanted;
  for (const PcKey& row : kKeyTable) {
    SCOPED_TRACE(std::string(row.page_code) + " " + std::string(row.name));
    if (!row.name.empty()) {
      EXPECT_EQ(key_named(row.name), &row);
      const std::vector<KeyStroke> strokes = key_strokes_for(row.name);
      ASSERT_EQ(strokes.size(), 2u);
      EXPECT_EQ(strokes[0].bytes, press_bytes(row));
      EXPECT_EQ(strokes[1].bytes, release_bytes(row));
    }
    if (row.usage != 0) {
      EXPECT_EQ(key_of_usage(row.usage), &row);
      // With Shift, Print Screen sends its bytes unwrapped, as every other key does.
      EXPECT_EQ(set1_bytes(row.usage, true, false, kShift), press_bytes(row));
      EXPECT_EQ(set1_bytes(row.usage, false, false, kShift), release_bytes(row));
    }
    if (!row.page_code.empty()) {
      EXPECT_EQ(key_of_page_code(row.page_code), &row);
      page_wanted[std::string(row.page_code)] = row.usage;
    }
  }
  // The page's names are the table's, no more and no fewer.
  std::map<std::string, std::uint16_t> page_told;
  std::istringstream lines(page_key_usages());
  for (std::string code, usage; lines >> code >> usage;) page_told[code] = static_cast<std::uint16_t>(std::stoi(usage));
  EXPECT_EQ(page_told, page_wanted);
  // A usage the window translates is a row of the table.
  for (std::uint16_t u = 0; u < kCount; ++u) {
    if (!set1_bytes(u, true, false, kShift).empty()) {
      EXPECT_NE(key_of_usage(u), nullptr) << u;
    }
  }
  // The key a script's character presses is one the window has too, and every key of the table that types
  // a character is the one a script presses for it.
  for (char c = ' '; c <= '~'; ++c) {
    const std::vector<KeyStroke> strokes = key_strokes_for(std::string(1, c));
    ASSERT_EQ(strokes.size(), 2u) << c;
    const std::uint8_t code = strokes[0].bytes.back();
    const auto same_key = [code](const PcKey& k) { return k.usage != 0 && press_bytes(k) == Bytes{code}; };
    EXPECT_TRUE(std::any_of(std::begin(kKeyTable), std::end(kKeyTable), same_key)) << c;
  }
  for (const PcKey& row : kKeyTable) {
    const Bytes press = press_bytes(row);
    if (press.size() != 1 || press[0] >= us_layout::kKeys || press[0] == us_layout::kKeypadStar) continue;
    const char typed = us_layout::kPlain[press[0]];
    if (typed < ' ' || typed > '~') continue;
    EXPECT_EQ(key_strokes_for(std::string(1, typed))[0].bytes, press) << typed;
  }
}

// The hosts count through the letters, the digits, the function keys and the keypad's digits by usage.
TEST(KeyVocabulary, TheUsagesOfEachRowOfKeysCountInOrder) {
  const auto page_code = [](std::uint16_t usage) {
    const PcKey* row = key_of_usage(usage);
    return row != nullptr ? std::string(row->page_code) : std::string("none");
  };
  for (int i = 0; i < 26; ++i) EXPECT_EQ(page_code(kA + i), std::string("Key") + static_cast<char>('A' + i));
  for (int i = 0; i < 10; ++i) EXPECT_EQ(page_code(k1 + i), "Digit" + std::to_string((i + 1) % 10));
  for (int i = 0; i < 12; ++i) EXPECT_EQ(page_code(kF1 + i), "F" + std::to_string(i + 1));
  for (int i = 0; i < 10; ++i) EXPECT_EQ(page_code(kKeypad1 + i), "Numpad" + std::to_string((i + 1) % 10));
  EXPECT_EQ(kZ, kA + 25);
  EXPECT_EQ(k0, k1 + 9);
  EXPECT_EQ(kF10, kF1 + 9);
  EXPECT_EQ(kKeypad0, kKeypad1 + 9);
}

// One call of set1_bytes and its result. Nothing is carried from row to row, unlike the steps for
// KeyTranslator below. Empty bytes mean that the event sends nothing.
struct KeyCase {
  const char* what;
  std::uint16_t usage;
  bool pressed;
  bool repeat;
  std::uint8_t modifiers;
  Bytes bytes;
};

// A release is the press code with 80 added, and an E0 prefix stays as it is: A is 1E and then 9E,
// the right Alt E0 38 and then E0 B8. Print Screen also reverses its two codes on release, from E0
// 2A E0 37 to E0 B7 E0 AA.
TEST(KeyTranslation, KeysBecomeSetOneBytes) {
  const KeyCase cases[] = {
      {"letter", kA, true, false, kNone, {0x1E}},
      {"letter released", kA, false, false, kNone, {0x9E}},
      {"last letter", kZ, true, false, kNone, {0x2C}},
      {"digit 1", k1, true, false, kNone, {0x02}},
      {"digit 0", k0, true, false, kNone, {0x0B}},
      {"space", kSpace, true, false, kNone, {0x39}},
      {"auto-repeat is another press", kSpace, true, true, kNone, {0x39}},
      {"enter", kReturn, true, false, kNone, {0x1C}},
      {"escape", kEscape, true, false, kNone, {0x01}},
      {"left shift", kLeftShift, true, false, kNone, {0x2A}},
      {"right shift", kRightShift, false, false, kNone, {0xB6}},
      {"left ctrl", kLeftCtrl, true, false, kNone, {0x1D}},
      {"right ctrl is extended", kRightCtrl, true, false, kNone, {0xE0, 0x1D}},
      {"right alt released", kRightAlt, false, false, kNone, {0xE0, 0xB8}},
      {"caps lock", kCapsLock, true, false, kNone, {0x3A}},
      {"num lock", kNumLock, true, false, kNone, {0x45}},
      {"scroll lock", kScrollLock, true, false, kNone, {0x46}},
      {"F1", kF1, true, false, kNone, {0x3B}},
      {"F10", kF10, true, false, kNone, {0x44}},
      {"F11", kF11, true, false, kNone, {0x57}},
      {"up", kUp, true, false, kNone, {0xE0, 0x48}},
      {"delete released", kDelete, false, false, kNone, {0xE0, 0xD3}},
      {"page down", kPageDown, true, false, kNone, {0xE0, 0x51}},
      {"keypad 7", kKeypad7, true, false, kNone, {0x47}},
      {"keypad 0", kKeypad0, true, false, kNone, {0x52}},
      {"keypad star", kKeypadMultiply, true, false, kNone, {0x37}},
      {"keypad slash", kKeypadDivide, true, false, kNone, {0xE0, 0x35}},
      {"keypad enter", kKeypadEnter, true, false, kNone, {0xE0, 0x1C}},
      {"left windows key", kLeftGui, true, false, kNone, {0xE0, 0x5B}},
      {"the key between shift and Z", kNonUsBackslash, true, false, kNone, {0x56}},
      {"pause", kPause, true, false, kNone, {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}},
      {"pause released: nothing", kPause, false, false, kNone, {}},
      {"pause does not repeat", kPause, true, true, kNone, {}},
      {"ctrl+pause is break", kPause, true, false, kCtrl, {0xE0, 0x46, 0xE0, 0xC6}},
      {"ctrl+scroll lock is break", kScrollLock, true, false, kCtrl, {0xE0, 0x46, 0xE0, 0xC6}},
      {"ctrl+scroll lock released: nothing", kScrollLock, false, false, kCtrl, {}},
      {"print screen", kPrintScreen, true, false, kNone, {0xE0, 0x2A, 0xE0, 0x37}},
      {"print screen released", kPrintScreen, false, false, kNone, {0xE0, 0xB7, 0xE0, 0xAA}},
      {"ctrl+print screen", kPrintScreen, true, false, kCtrl, {0xE0, 0x37}},
      {"shift+print screen", kPrintScreen, false, false, kShift, {0xE0, 0xB7}},
      {"alt+print screen is system request", kPrintScreen, true, false, kAlt, {0x54}},
      {"a key the PC keyboard lacks", kF13, true, false, kNone, {}},
      {"unknown", 0, true, false, kNone, {}},
      {"past the keyboard page", kCount + 1, true, false, kNone, {}},
  };
  for (const KeyCase& c : cases) {
    EXPECT_EQ(set1_bytes(c.usage, c.pressed, c.repeat, c.modifiers), c.bytes) << c.what;
  }
}

// One window event together with what the translator must return for it. Bytes and action are
// independent: F12 with Alt held sends the delayed Alt (38) and asks for a screenshot in the same
// step.
struct Step {
  std::uint16_t usage;
  bool pressed;
  bool repeat;
  // The modifiers as they stood before the event: a step that presses Alt has kNone, and the step
  // that releases it still has kAlt.
  std::uint8_t modifiers;
  Bytes bytes;
  WindowAction action;
};

// The steps go in order to one translator, so what a step must give depends on the steps before
// it.
struct SequenceCase {
  const char* what;
  std::vector<Step> steps;
};

// An Alt press gives no bytes at first, because the next key decides its fate. With Enter both are
// swallowed; with X the Alt is sent first, giving 38 2D; released alone, it is sent as press and
// release together. A swallowed key must stay swallowed through its repeats and its release, or
// the card would see a release without a press.
TEST(KeyTranslation, WindowKeysNeverReachTheCard) {
  constexpr auto None = WindowAction::None;
  constexpr auto Full = WindowAction::ToggleFullscreen;
  constexpr auto Shot = WindowAction::SaveScreenshot;
  const SequenceCase cases[] = {
      {"F11 toggles once, however long it is held",
       {{kF11, true, false, kNone, {}, Full},
        {kF11, true, true, kNone, {}, None},
        {kF11, false, false, kNone, {}, None}}},
      {"F12 saves the screen", {{kF12, true, false, kNone, {}, Shot}, {kF12, false, false, kNone, {}, None}}},
      {"neither the Alt nor the Enter of Alt+Enter reaches the card, even released in another order",
       {{kLeftAlt, true, false, kNone, {}, None},
        {kLeftAlt, true, true, kAlt, {}, None},
        {kReturn, true, false, kAlt, {}, Full},
        {kReturn, true, true, kAlt, {}, None},
        {kLeftAlt, false, false, kAlt, {}, None},
        {kReturn, false, false, kNone, {}, None},
        {kReturn, true, false, kNone, {0x1C}, None}}},
      {"the keypad's Enter with the right Alt too",
       {{kRightAlt, true, false, kNone, {}, None},
        {kKeypadEnter, true, false, kAlt, {}, Full},
        {kKeypadEnter, false, false, kAlt, {}, None},
        {kRightAlt, false, false, kAlt, {}, None}}},
      {"a lone Alt reaches the card with the next key, before it",
       {{kLeftAlt, true, false, kNone, {}, None},
        {kA + 23, true, false, kAlt, {0x38, 0x2D}, None},  // X
        {kA + 23, false, false, kAlt, {0xAD}, None},
        {kLeftAlt, false, false, kAlt, {0xB8}, None}}},
      {"a lone Alt pressed and released reaches the card whole",
       {{kRightAlt, true, false, kNone, {}, None}, {kRightAlt, false, false, kAlt, {0xE0, 0x38, 0xE0, 0xB8}, None}}},
      {"Alt with a window key: the Alt reaches the card, the key stays the window's",
       {{kLeftAlt, true, false, kNone, {}, None},
        {kF12, true, false, kAlt, {0x38}, Shot},
        {kF12, false, false, kAlt, {}, None},
        {kLeftAlt, false, false, kAlt, {0xB8}, None}}},
      {"both Alts: the first reaches the card when the second comes, and the second with it",
       {{kLeftAlt, true, false, kNone, {}, None},
        {kRightAlt, true, false, kAlt, {0x38, 0xE0, 0x38}, None},
        {kRightAlt, false, false, kAlt, {0xE0, 0xB8}, None},
        {kLeftAlt, false, false, kAlt, {0xB8}, None}}},
      {"a release without its press (pressed before the window had the keyboard) is dropped",
       {{kB, false, false, kNone, {}, None}}},
      {"auto-repeat sends the press again and one release",
       {{kB, true, false, kNone, {0x30}, None},
        {kB, true, true, kNone, {0x30}, None},
        {kB, false, false, kNone, {0xB0}, None}}},
      {"Ctrl+Break's release sends nothing, even with Ctrl let go first",
       {{kLeftCtrl, true, false, kNone, {0x1D}, None},
        {kScrollLock, true, false, kCtrl, {0xE0, 0x46, 0xE0, 0xC6}, None},
        {kLeftCtrl, false, false, kCtrl, {0x9D}, None},
        {kScrollLock, false, false, kNone, {}, None}}},
  };
  for (const SequenceCase& c : cases) {
    // A new translator for each sequence, since it remembers held keys and a delayed Alt, which
    // would otherwise leak into the next case.
    KeyTranslator t;
    int n = 0;
    for (const Step& s : c.steps) {
      WindowKey k;
      k.usage = s.usage;
      k.pressed = s.pressed;
      k.repeat = s.repeat;
      k.modifiers = s.modifiers;
      // Called exactly once per step and its result kept, because each call moves the translator's
      // state on.
      const KeyOutcome out = t.translate(k);
      EXPECT_EQ(out.bytes, s.bytes) << c.what << ", step " << n;
      EXPECT_EQ(out.action, s.action) << c.what << ", step " << n;
      ++n;
    }
  }
}

// Losing the keyboard must forget a delayed Alt as well as the held keys. The card was not told of
// the press, so a release would be one it cannot match.
TEST(KeyTranslation, AnAltHeldBackWhenTheKeyboardIsLostNeverReachesTheCard) {
  KeyTranslator t;
  WindowKey alt;
  alt.usage = kLeftAlt;
  alt.pressed = true;
  EXPECT_EQ(t.translate(alt).bytes, Bytes{});  // Alt+Tab: the Tab goes to the desktop
  EXPECT_EQ(t.release_all(), Bytes{});
  alt.pressed = false;
  // The late release is dropped. If the Alt were still waiting after release_all, this would send
  // its press and release together, as for a lone Alt.
  EXPECT_EQ(t.translate(alt).bytes, Bytes{});
}

TEST(KeyTranslation, LosingTheKeyboardReleasesEveryHeldKey) {
  KeyTranslator t;
  // Two keys the card saw pressed and two that owe it no release. Ctrl goes down before Right, yet
  // Right's release (E0 CD) is expected ahead of Ctrl's (9D).
  for (std::uint16_t u : {kLeftCtrl, kRight, kF11, kPause}) {
    WindowKey k;
    k.usage = u;
    k.pressed = true;
    // The outcome is ignored; the call is made to have the translator record the key as held.
    t.translate(k);
  }
  // F11 is the window's and the Pause key sends no release: neither is released to the card.
  EXPECT_EQ(t.release_all(), (Bytes{0xE0, 0xCD, 0x9D}));
  // The first call must also forget the keys, or a second loss of the keyboard would release them
  // again.
  EXPECT_EQ(t.release_all(), Bytes{});
}

// A terminal delivers characters and no releases, so each character must give complete keystrokes.
// 'A' becomes Shift down, A down, A up, Shift up: 2A 1E 9E AA. Carriage return and line feed both
// become Enter, and a character with no key gives nothing.
TEST(TerminalKeyboard, CharactersBecomeTheKeysThatTypeThem) {
  const struct {
    // Unsigned, so that 0xE4 stays 228 instead of turning negative where char is signed.
    unsigned char c;
    Bytes bytes;
  } cases[] = {
      {'a', {0x1E, 0x9E}},
      {'A', {0x2A, 0x1E, 0x9E, 0xAA}},
      {' ', {0x39, 0xB9}},
      {'\r', {0x1C, 0x9C}},
      {'\n', {0x1C, 0x9C}},
      {0x1B, {0x01, 0x81}},
      {0x7F, {0x0E, 0x8E}},
      {0x01, {0x1D, 0x1E, 0x9E, 0x9D}},  // Ctrl+A
      {'~', {0x2A, 0x29, 0xA9, 0xAA}},
      {0x00, {}},
      {0xE4, {}},  // a byte of a character beyond ASCII
  };
  // int{c.c} prints the failing character as a number, which stays readable for control codes.
  for (const auto& c : cases) EXPECT_EQ(terminal_character_bytes(c.c), c.bytes) << int{c.c};
}

}  // namespace
}  // namespace korva
