// SPDX-License-Identifier: GPL-2.0-or-later
#include "hosts/web/web_keyboard.h"

namespace korva {

// Recasts the page's key event as the window's, with its three modifier flags packed into one
// byte, so that the window's translator can serve here too.
std::vector<std::uint8_t> WebKeyboard::translate(const page::KeyEvent& key) {
  WindowKey k;
  k.usage = key.usage;
  k.pressed = key.pressed;
  k.repeat = key.repeat;
  k.modifiers = static_cast<std::uint8_t>((key.ctrl ? key_modifier::kCtrl : 0) |
                                          (key.shift ? key_modifier::kShift : 0) | (key.alt ? key_modifier::kAlt : 0));
  return translator_.translate(k).bytes;
}

}  // namespace korva
