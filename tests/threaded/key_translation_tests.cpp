// The window's keys and the terminal's characters as scan-code set 1 bytes.

#include <gtest/gtest.h>

#include "hosts/sdl/key_translation.h"
#include "hosts/live/terminal_keyboard.h"

namespace korva {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Feeds key events and terminal characters through three translators and compares the exact
// scan-code bytes that come out. `set1_bytes` answers from its arguments alone, so each row of its
// table stands by itself. `KeyTranslator` remembers which keys are down, so its tests send events
// in order to one object and also check the action meant for the window.
// `terminal_character_bytes` starts from a character instead of a key event and has to produce the
// press and the release together.
struct KeyCase {
  const char* what;
  SDL_Scancode scancode;
  bool pressed;
  bool repeat;
  // SDL's modifier mask at the time of the event. It can change the code itself: Pause gives E1 1D
  // 45 E1 9D C5 alone, but E0 46 E0 C6 with Ctrl.
  Uint16 mod;
  // Compared whole and in order; an empty list means that the event sends nothing.
  Bytes bytes;
};

// A release is the press code with bit 7 set: A is 1E down and 1E + 80 = 9E up. An extended key
// puts E0 before either, so right Alt's release is E0 B8. Pause and Ctrl+Break send their release
// codes along with the press, which is why letting go of them sends nothing.
TEST(KeyTranslation, KeysBecomeSetOneBytes) {
  // Print Screen depends on the modifiers: alone it wraps its 37 in an extended shift, E0 2A
  // before it and E0 AA after its release; Ctrl drops that shift, and Alt gives the single byte
  // 54.
  const KeyCase cases[] = {
      {"letter", SDL_SCANCODE_A, true, false, KMOD_NONE, {0x1E}},
      {"letter released", SDL_SCANCODE_A, false, false, KMOD_NONE, {0x9E}},
      {"last letter", SDL_SCANCODE_Z, true, false, KMOD_NONE, {0x2C}},
      {"digit 1", SDL_SCANCODE_1, true, false, KMOD_NONE, {0x02}},
      {"digit 0", SDL_SCANCODE_0, true, false, KMOD_NONE, {0x0B}},
      {"space", SDL_SCANCODE_SPACE, true, false, KMOD_NONE, {0x39}},
      {"auto-repeat is another press", SDL_SCANCODE_SPACE, true, true, KMOD_NONE, {0x39}},
      {"enter", SDL_SCANCODE_RETURN, true, false, KMOD_NONE, {0x1C}},
      {"escape", SDL_SCANCODE_ESCAPE, true, false, KMOD_NONE, {0x01}},
      {"left shift", SDL_SCANCODE_LSHIFT, true, false, KMOD_NONE, {0x2A}},
      {"right shift", SDL_SCANCODE_RSHIFT, false, false, KMOD_NONE, {0xB6}},
      {"left ctrl", SDL_SCANCODE_LCTRL, true, false, KMOD_NONE, {0x1D}},
      {"right ctrl is extended", SDL_SCANCODE_RCTRL, true, false, KMOD_NONE, {0xE0, 0x1D}},
      {"right alt released", SDL_SCANCODE_RALT, false, false, KMOD_NONE, {0xE0, 0xB8}},
      {"caps lock", SDL_SCANCODE_CAPSLOCK, true, false, KMOD_NONE, {0x3A}},
      {"num lock", SDL_SCANCODE_NUMLOCKCLEAR, true, false, KMOD_NONE, {0x45}},
      {"scroll lock", SDL_SCANCODE_SCROLLLOCK, true, false, KMOD_NONE, {0x46}},
      {"F1", SDL_SCANCODE_F1, true, false, KMOD_NONE, {0x3B}},
      {"F10", SDL_SCANCODE_F10, true, false, KMOD_NONE, {0x44}},
      {"F11", SDL_SCANCODE_F11, true, false, KMOD_NONE, {0x57}},
      {"up", SDL_SCANCODE_UP, true, false, KMOD_NONE, {0xE0, 0x48}},
      {"delete released", SDL_SCANCODE_DELETE, false, false, KMOD_NONE, {0xE0, 0xD3}},
      {"page down", SDL_SCANCODE_PAGEDOWN, true, false, KMOD_NONE, {0xE0, 0x51}},
      {"keypad 7", SDL_SCANCODE_KP_7, true, false, KMOD_NONE, {0x47}},
      {"keypad 0", SDL_SCANCODE_KP_0, true, false, KMOD_NONE, {0x52}},
      {"keypad star", SDL_SCANCODE_KP_MULTIPLY, true, false, KMOD_NONE, {0x37}},
      {"keypad slash", SDL_SCANCODE_KP_DIVIDE, true, false, KMOD_NONE, {0xE0, 0x35}},
      {"keypad enter", SDL_SCANCODE_KP_ENTER, true, false, KMOD_NONE, {0xE0, 0x1C}},
      {"left windows key", SDL_SCANCODE_LGUI, true, false, KMOD_NONE, {0xE0, 0x5B}},
      {"the key between shift and Z", SDL_SCANCODE_NONUSBACKSLASH, true, false, KMOD_NONE, {0x56}},
      {"pause", SDL_SCANCODE_PAUSE, true, false, KMOD_NONE, {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}},
      {"pause released: nothing", SDL_SCANCODE_PAUSE, false, false, KMOD_NONE, {}},
      {"pause does not repeat", SDL_SCANCODE_PAUSE, true, true, KMOD_NONE, {}},
      {"ctrl+pause is break", SDL_SCANCODE_PAUSE, true, false, KMOD_LCTRL, {0xE0, 0x46, 0xE0, 0xC6}},
      {"ctrl+scroll lock is break", SDL_SCANCODE_SCROLLLOCK, true, false, KMOD_RCTRL, {0xE0, 0x46, 0xE0, 0xC6}},
      {"ctrl+scroll lock released: nothing", SDL_SCANCODE_SCROLLLOCK, false, false, KMOD_LCTRL, {}},
      {"print screen", SDL_SCANCODE_PRINTSCREEN, true, false, KMOD_NONE, {0xE0, 0x2A, 0xE0, 0x37}},
      {"print screen released", SDL_SCANCODE_PRINTSCREEN, false, false, KMOD_NONE, {0xE0, 0xB7, 0xE0, 0xAA}},
      {"ctrl+print screen", SDL_SCANCODE_PRINTSCREEN, true, false, KMOD_LCTRL, {0xE0, 0x37}},
      {"alt+print screen is system request", SDL_SCANCODE_PRINTSCREEN, true, false, KMOD_LALT, {0x54}},
      {"a key the PC keyboard lacks", SDL_SCANCODE_F13, true, false, KMOD_NONE, {}},
      {"unknown", SDL_SCANCODE_UNKNOWN, true, false, KMOD_NONE, {}},
  };
  for (const KeyCase& c : cases) {
    // The label names the failing row, and a failed EXPECT lets the remaining rows run.
    EXPECT_EQ(set1_bytes(c.scancode, c.pressed, c.repeat, c.mod), c.bytes) << c.what;
  }
}

struct Step {
  SDL_Scancode scancode;
  bool pressed;
  bool repeat;
  Uint16 mod;
  Bytes bytes;
  // Expected on the first press only; the repeats and the release of a window key give None.
  WindowAction action;
};

struct SequenceCase {
  const char* what;
  std::vector<Step> steps;
};

// What a key's press was taken for has to hold until its release. When Enter is let go after Alt,
// the event carries KMOD_NONE, so the modifiers alone would make it a plain Enter and send a
// release the card never saw pressed. Scroll Lock after Ctrl+Break is the same case.
TEST(KeyTranslation, WindowKeysNeverReachTheCard) {
  constexpr auto None = WindowAction::None;
  constexpr auto Full = WindowAction::ToggleFullscreen;
  constexpr auto Shot = WindowAction::SaveScreenshot;
  const SequenceCase cases[] = {
      {"F11 toggles once, however long it is held",
       {{SDL_SCANCODE_F11, true, false, KMOD_NONE, {}, Full},
        {SDL_SCANCODE_F11, true, true, KMOD_NONE, {}, None},
        {SDL_SCANCODE_F11, false, false, KMOD_NONE, {}, None}}},
      {"F12 saves the screen",
       {{SDL_SCANCODE_F12, true, false, KMOD_NONE, {}, Shot}, {SDL_SCANCODE_F12, false, false, KMOD_NONE, {}, None}}},
      {"Alt reaches the card, the Enter of Alt+Enter does not, even released after Alt",
       {{SDL_SCANCODE_LALT, true, false, KMOD_NONE, {0x38}, None},
        {SDL_SCANCODE_RETURN, true, false, KMOD_LALT, {}, Full},
        {SDL_SCANCODE_RETURN, true, true, KMOD_LALT, {}, None},
        {SDL_SCANCODE_LALT, false, false, KMOD_LALT, {0xB8}, None},
        {SDL_SCANCODE_RETURN, false, false, KMOD_NONE, {}, None},
        {SDL_SCANCODE_RETURN, true, false, KMOD_NONE, {0x1C}, None}}},
      {"the keypad's Enter with Alt too",
       {{SDL_SCANCODE_KP_ENTER, true, false, KMOD_RALT, {}, Full},
        {SDL_SCANCODE_KP_ENTER, false, false, KMOD_RALT, {}, None}}},
      {"a release without its press (pressed before the window had the keyboard) is dropped",
       {{SDL_SCANCODE_B, false, false, KMOD_NONE, {}, None}}},
      {"auto-repeat sends the press again and one release",
       {{SDL_SCANCODE_B, true, false, KMOD_NONE, {0x30}, None},
        {SDL_SCANCODE_B, true, true, KMOD_NONE, {0x30}, None},
        {SDL_SCANCODE_B, false, false, KMOD_NONE, {0xB0}, None}}},
      {"Ctrl+Break's release sends nothing, even with Ctrl let go first",
       {{SDL_SCANCODE_LCTRL, true, false, KMOD_NONE, {0x1D}, None},
        {SDL_SCANCODE_SCROLLLOCK, true, false, KMOD_LCTRL, {0xE0, 0x46, 0xE0, 0xC6}, None},
        {SDL_SCANCODE_LCTRL, false, false, KMOD_LCTRL, {0x9D}, None},
        {SDL_SCANCODE_SCROLLLOCK, false, false, KMOD_NONE, {}, None}}},
  };
  for (const SequenceCase& c : cases) {
    // A new translator for each case, since held keys would carry over: the Alt+Enter case ends
    // with Enter still down.
    KeyTranslator t;
    int n = 0;
    for (const Step& s : c.steps) {
      WindowKey k;
      k.scancode = s.scancode;
      k.pressed = s.pressed;
      k.repeat = s.repeat;
      k.mod = s.mod;
      // Called once per step and kept, because a second call would count as another key event.
      const KeyOutcome out = t.translate(k);
      EXPECT_EQ(out.bytes, s.bytes) << c.what << ", step " << n;
      EXPECT_EQ(out.action, s.action) << c.what << ", step " << n;
      // Steps are counted from 0: "step 4" of the Alt+Enter case is Enter's release after Alt's.
      ++n;
    }
  }
}

TEST(KeyTranslation, LosingTheKeyboardReleasesEveryHeldKey) {
  KeyTranslator t;
  // Ctrl goes down first, yet the expected bytes begin with the right arrow's release, E0 CD, and
  // end with Ctrl's 9D; the comparison is sensitive to that order.
  for (SDL_Scancode sc : {SDL_SCANCODE_LCTRL, SDL_SCANCODE_RIGHT, SDL_SCANCODE_F11, SDL_SCANCODE_PAUSE}) {
    WindowKey k;
    k.scancode = sc;
    k.pressed = true;
    t.translate(k);
  }
  // F11 is the window's and the Pause key sends no release: neither is released to the card.
  EXPECT_EQ(t.release_all(), (Bytes{0xE0, 0xCD, 0x9D}));
  // The first call also forgets the held keys, so losing the keyboard twice does not release them
  // twice.
  EXPECT_EQ(t.release_all(), Bytes{});
}

TEST(KeyTranslation, UnknownScanCodeWithThePauseSymbolIsThePauseKey) {
  KeyTranslator t;
  WindowKey k;
  // The scan code is left unset, so only the symbol can identify the key. Ctrl must still apply
  // after that, giving the same break bytes as the Pause scan code does.
  k.sym = SDLK_PAUSE;
  k.pressed = true;
  k.mod = KMOD_LCTRL;
  EXPECT_EQ(t.translate(k).bytes, (Bytes{0xE0, 0x46, 0xE0, 0xC6}));
}

// A terminal reports no releases, so each character yields a full keystroke, with any modifier
// wrapped around it: 'A' is Shift down 2A, A down 1E, A up 9E, Shift up AA. Carriage return and
// line feed both become Enter, and a byte without a key gives nothing.
TEST(TerminalKeyboard, CharactersBecomeTheKeysThatTypeThem) {
  const struct {
    // Unsigned, so that 0xE4 fits; where plain char is signed, the braces would reject it as
    // narrowing.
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
  // Printed as a number, since several of these characters are unprintable.
  for (const auto& c : cases) EXPECT_EQ(terminal_character_bytes(c.c), c.bytes) << int{c.c};
}

}  // namespace
}  // namespace korva
