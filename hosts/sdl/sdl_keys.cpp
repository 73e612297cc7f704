// SPDX-License-Identifier: GPL-2.0-or-later
#include "hosts/sdl/sdl_keys.h"

#include <SDL.h>

namespace korva {

// Turns one SDL keyboard event into the window's own key record without a lookup table, since the
// two numberings agree. These assertions check that agreement at sample points, such as both ends
// of A to Z, so a mismatch among them stops the build instead of sending wrong keys.
static_assert(SDL_SCANCODE_A == usb_key::kA && SDL_SCANCODE_Z == usb_key::kZ && SDL_SCANCODE_1 == usb_key::k1 &&
                  SDL_SCANCODE_0 == usb_key::k0 && SDL_SCANCODE_RETURN == usb_key::kReturn &&
                  SDL_SCANCODE_CAPSLOCK == usb_key::kCapsLock && SDL_SCANCODE_F1 == usb_key::kF1 &&
                  SDL_SCANCODE_F12 == usb_key::kF12 && SDL_SCANCODE_PRINTSCREEN == usb_key::kPrintScreen &&
                  SDL_SCANCODE_PAUSE == usb_key::kPause && SDL_SCANCODE_UP == usb_key::kUp &&
                  SDL_SCANCODE_NUMLOCKCLEAR == usb_key::kNumLock && SDL_SCANCODE_KP_ENTER == usb_key::kKeypadEnter &&
                  SDL_SCANCODE_KP_1 == usb_key::kKeypad1 && SDL_SCANCODE_KP_0 == usb_key::kKeypad0 &&
                  SDL_SCANCODE_KP_PERIOD == usb_key::kKeypadPeriod &&
                  SDL_SCANCODE_NONUSBACKSLASH == usb_key::kNonUsBackslash &&
                  SDL_SCANCODE_APPLICATION == usb_key::kApplication && SDL_SCANCODE_F13 == usb_key::kF13 &&
                  SDL_SCANCODE_LCTRL == usb_key::kLeftCtrl && SDL_SCANCODE_RGUI == usb_key::kRightGui,
              "SDL's scan codes are the USB usages of the keyboard page");

WindowKey window_key(const SDL_KeyboardEvent& event) {
  SDL_Scancode scancode = event.keysym.scancode;
  // Some keyboard layouts give the Break key no scan code of its own.
  if (scancode == SDL_SCANCODE_UNKNOWN && event.keysym.sym == SDLK_PAUSE) scancode = SDL_SCANCODE_PAUSE;
  const Uint16 mod = event.keysym.mod;
  WindowKey key;
  // SDL's scan codes stay below SDL_NUM_SCANCODES (512), so sixteen bits hold them; a key still
  // unknown here goes out as usage 0.
  key.usage = static_cast<std::uint16_t>(scancode);
  key.pressed = event.state == SDL_PRESSED;
  key.repeat = event.repeat != 0;
  // Each KMOD mask covers the left and the right key, so right Ctrl alone sets kCtrl. Lock states
  // and the GUI keys in `mod` are dropped.
  key.modifiers = static_cast<std::uint8_t>(((mod & KMOD_SHIFT) != 0 ? key_modifier::kShift : 0) |
                                            ((mod & KMOD_CTRL) != 0 ? key_modifier::kCtrl : 0) |
                                            ((mod & KMOD_ALT) != 0 ? key_modifier::kAlt : 0));
  return key;
}

}  // namespace korva
