#include "hosts/web/web_keyboard.h"

namespace korva {

std::vector<std::uint8_t> WebKeyboard::translate(const page::KeyEvent& key) {
  WindowKey k;
  // The window's scan codes are the keys' USB HID usages.
  k.scancode = static_cast<SDL_Scancode>(key.usage);
  k.pressed = key.pressed;
  k.repeat = key.repeat;
  k.mod = static_cast<Uint16>((key.ctrl ? KMOD_LCTRL : 0) | (key.shift ? KMOD_LSHIFT : 0) | (key.alt ? KMOD_LALT : 0));
  return translator_.translate(k).bytes;
}

}  // namespace korva
