// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The page's keys as the PC keyboard sends them, through the window's own translation: the page names a
// key by its place (KeyboardEvent.code, turned into its USB HID usage), as the window does.

#include <cstdint>
#include <vector>

#include "hosts/live/key_translation.h"
#include "hosts/web/web_page.h"

namespace korva {

class WebKeyboard {
 public:
  // The set-1 bytes of one key event of the page; none for a key the PC keyboard does not have, or one
  // that belongs to the browser as it belongs to the window (F11, F12, Alt+Enter).
  std::vector<std::uint8_t> translate(const page::KeyEvent& key);

 private:
  KeyTranslator translator_;
};

}  // namespace korva
