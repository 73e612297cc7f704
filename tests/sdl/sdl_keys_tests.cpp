// SPDX-License-Identifier: GPL-2.0-or-later
// SDL's key events as the window's keys: the scan code passes through as the USB usage, the modifiers
// become the translation's own.

#include <SDL.h>
#include <gtest/gtest.h>

#include "hosts/sdl/sdl_keys.h"

namespace korva {
namespace {

// Builds an event as SDL would deliver it. The type follows from the state, so that the two cannot
// disagree, and the fields not set here are zero.
SDL_KeyboardEvent event(SDL_Scancode scancode, SDL_Keycode sym, Uint8 state, Uint8 repeat, Uint16 mod) {
  SDL_KeyboardEvent e{};
  e.type = state == SDL_PRESSED ? SDL_KEYDOWN : SDL_KEYUP;
  e.state = state;
  e.repeat = repeat;
  e.keysym.scancode = scancode;
  e.keysym.sym = sym;
  e.keysym.mod = mod;
  return e;
}

TEST(SdlKeys, EventsBecomeWindowKeys) {
  // Num Lock is set in the shift, ctrl and alt case and must not appear in the result, while left
  // and right keys give the same modifier. A key without a scan code gives usage 0, unless its
  // symbol is Pause, which then names the key.
  const struct Case {
    const char* what;
    SDL_KeyboardEvent event;
    WindowKey want;
  } cases[] = {
      {"a letter", event(SDL_SCANCODE_A, SDLK_a, SDL_PRESSED, 0, KMOD_NONE), {usb_key::kA, true, false, 0}},
      {"released, auto-repeated",
       event(SDL_SCANCODE_SPACE, SDLK_SPACE, SDL_RELEASED, 1, KMOD_NONE),
       {usb_key::kSpace, false, true, 0}},
      {"either shift, ctrl and alt",
       event(SDL_SCANCODE_DELETE, SDLK_DELETE, SDL_PRESSED, 0, KMOD_RSHIFT | KMOD_LCTRL | KMOD_RALT | KMOD_NUM),
       {usb_key::kDelete, true, false, key_modifier::kShift | key_modifier::kCtrl | key_modifier::kAlt}},
      {"no scan code but the Pause symbol: the Pause key",
       event(SDL_SCANCODE_UNKNOWN, SDLK_PAUSE, SDL_PRESSED, 0, KMOD_LCTRL),
       {usb_key::kPause, true, false, key_modifier::kCtrl}},
      {"no scan code", event(SDL_SCANCODE_UNKNOWN, SDLK_UNKNOWN, SDL_PRESSED, 0, KMOD_NONE), {0, true, false, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const WindowKey k = window_key(c.event);
    EXPECT_EQ(k.usage, c.want.usage);
    EXPECT_EQ(k.pressed, c.want.pressed);
    EXPECT_EQ(k.repeat, c.want.repeat);
    EXPECT_EQ(k.modifiers, c.want.modifiers);
  }
}

// Follows one event through both steps, window_key() and the translator. The single press gives
// the press code E0 46 and at once the release code E0 C6, which is 46 with the top bit set, so no
// later release is needed to complete it.
TEST(SdlKeys, CtrlWithThePauseSymbolIsTheBreakKey) {
  KeyTranslator t;
  EXPECT_EQ(t.translate(window_key(event(SDL_SCANCODE_UNKNOWN, SDLK_PAUSE, SDL_PRESSED, 0, KMOD_LCTRL))).bytes,
            (std::vector<std::uint8_t>{0xE0, 0x46, 0xE0, 0xC6}));
}

}  // namespace
}  // namespace korva
