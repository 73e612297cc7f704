#include "hosts/sdl/key_translation.h"

#include <array>

namespace korva {
namespace {

// Set 1 make codes by SDL scan code; bit 8 marks the extended keys that come after an E0 byte.
constexpr std::uint16_t kExtended = 0x100;

constexpr std::array<std::uint16_t, SDL_NUM_SCANCODES> make_table() {
  std::array<std::uint16_t, SDL_NUM_SCANCODES> t{};
  const std::uint16_t letters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
                                     0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
  for (int i = 0; i < 26; ++i) t[SDL_SCANCODE_A + i] = letters[i];
  for (int i = 0; i < 9; ++i) t[SDL_SCANCODE_1 + i] = static_cast<std::uint16_t>(0x02 + i);
  t[SDL_SCANCODE_0] = 0x0B;
  t[SDL_SCANCODE_RETURN] = 0x1C;
  t[SDL_SCANCODE_ESCAPE] = 0x01;
  t[SDL_SCANCODE_BACKSPACE] = 0x0E;
  t[SDL_SCANCODE_TAB] = 0x0F;
  t[SDL_SCANCODE_SPACE] = 0x39;
  t[SDL_SCANCODE_MINUS] = 0x0C;
  t[SDL_SCANCODE_EQUALS] = 0x0D;
  t[SDL_SCANCODE_LEFTBRACKET] = 0x1A;
  t[SDL_SCANCODE_RIGHTBRACKET] = 0x1B;
  t[SDL_SCANCODE_BACKSLASH] = 0x2B;
  t[SDL_SCANCODE_NONUSHASH] = 0x2B;  // the same position on keyboards with the larger Enter
  t[SDL_SCANCODE_SEMICOLON] = 0x27;
  t[SDL_SCANCODE_APOSTROPHE] = 0x28;
  t[SDL_SCANCODE_GRAVE] = 0x29;
  t[SDL_SCANCODE_COMMA] = 0x33;
  t[SDL_SCANCODE_PERIOD] = 0x34;
  t[SDL_SCANCODE_SLASH] = 0x35;
  t[SDL_SCANCODE_CAPSLOCK] = 0x3A;
  for (int i = 0; i < 10; ++i) t[SDL_SCANCODE_F1 + i] = static_cast<std::uint16_t>(0x3B + i);
  t[SDL_SCANCODE_F11] = 0x57;
  t[SDL_SCANCODE_F12] = 0x58;
  t[SDL_SCANCODE_SCROLLLOCK] = 0x46;
  t[SDL_SCANCODE_INSERT] = kExtended | 0x52;
  t[SDL_SCANCODE_HOME] = kExtended | 0x47;
  t[SDL_SCANCODE_PAGEUP] = kExtended | 0x49;
  t[SDL_SCANCODE_DELETE] = kExtended | 0x53;
  t[SDL_SCANCODE_END] = kExtended | 0x4F;
  t[SDL_SCANCODE_PAGEDOWN] = kExtended | 0x51;
  t[SDL_SCANCODE_RIGHT] = kExtended | 0x4D;
  t[SDL_SCANCODE_LEFT] = kExtended | 0x4B;
  t[SDL_SCANCODE_DOWN] = kExtended | 0x50;
  t[SDL_SCANCODE_UP] = kExtended | 0x48;
  t[SDL_SCANCODE_NUMLOCKCLEAR] = 0x45;
  t[SDL_SCANCODE_KP_DIVIDE] = kExtended | 0x35;
  t[SDL_SCANCODE_KP_MULTIPLY] = 0x37;
  t[SDL_SCANCODE_KP_MINUS] = 0x4A;
  t[SDL_SCANCODE_KP_PLUS] = 0x4E;
  t[SDL_SCANCODE_KP_ENTER] = kExtended | 0x1C;
  const std::uint16_t keypad[10] = {0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49, 0x52};  // 1-9, 0
  for (int i = 0; i < 10; ++i) t[SDL_SCANCODE_KP_1 + i] = keypad[i];
  t[SDL_SCANCODE_KP_PERIOD] = 0x53;
  t[SDL_SCANCODE_NONUSBACKSLASH] = 0x56;
  t[SDL_SCANCODE_APPLICATION] = kExtended | 0x5D;
  t[SDL_SCANCODE_LCTRL] = 0x1D;
  t[SDL_SCANCODE_LSHIFT] = 0x2A;
  t[SDL_SCANCODE_LALT] = 0x38;
  t[SDL_SCANCODE_LGUI] = kExtended | 0x5B;
  t[SDL_SCANCODE_RCTRL] = kExtended | 0x1D;
  t[SDL_SCANCODE_RSHIFT] = 0x36;
  t[SDL_SCANCODE_RALT] = kExtended | 0x38;
  t[SDL_SCANCODE_RGUI] = kExtended | 0x5C;
  return t;
}

constexpr std::array<std::uint16_t, SDL_NUM_SCANCODES> kMakeCodes = make_table();

// Ctrl+Pause, and Ctrl+Scroll Lock on keyboards without Pause: the Break key, whose press the keyboard
// sends with its release at once.
const std::vector<std::uint8_t> kBreak = {0xE0, 0x46, 0xE0, 0xC6};

}  // namespace

std::vector<std::uint8_t> set1_bytes(SDL_Scancode scancode, bool pressed, bool repeat, Uint16 mod) {
  const bool ctrl = (mod & KMOD_CTRL) != 0;
  const bool shift = (mod & KMOD_SHIFT) != 0;
  const bool alt = (mod & KMOD_ALT) != 0;
  if (scancode == SDL_SCANCODE_PAUSE || (ctrl && scancode == SDL_SCANCODE_SCROLLLOCK)) {
    // Neither repeats nor sends anything on its release.
    if (!pressed || repeat) return {};
    if (ctrl) return kBreak;
    return {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5};
  }
  if (scancode == SDL_SCANCODE_PRINTSCREEN) {
    if (alt) return {static_cast<std::uint8_t>(pressed ? 0x54 : 0xD4)};  // System Request
    if (ctrl || shift) return {0xE0, static_cast<std::uint8_t>(pressed ? 0x37 : 0xB7)};
    // Alone, the keyboard wraps it in a shift of its own that the system ignores.
    if (pressed) return {0xE0, 0x2A, 0xE0, 0x37};
    return {0xE0, 0xB7, 0xE0, 0xAA};
  }
  if (scancode < 0 || scancode >= SDL_NUM_SCANCODES) return {};
  const std::uint16_t make = kMakeCodes[static_cast<std::size_t>(scancode)];
  if (make == 0) return {};
  const auto code = static_cast<std::uint8_t>((make & 0x7F) | (pressed ? 0 : 0x80));
  if ((make & kExtended) != 0) return {0xE0, code};
  return {code};
}

KeyOutcome KeyTranslator::translate(const WindowKey& key) {
  KeyOutcome out;
  SDL_Scancode sc = key.scancode;
  // Some keyboard layouts give the Break key no scan code of its own.
  if (sc == SDL_SCANCODE_UNKNOWN && key.sym == SDLK_PAUSE) sc = SDL_SCANCODE_PAUSE;
  if (sc <= SDL_SCANCODE_UNKNOWN || sc >= SDL_NUM_SCANCODES) return out;
  const auto i = static_cast<std::size_t>(sc);

  if (key.pressed) {
    const bool alt_enter = (sc == SDL_SCANCODE_RETURN || sc == SDL_SCANCODE_KP_ENTER) && (key.mod & KMOD_ALT) != 0;
    if (sc == SDL_SCANCODE_F11 || sc == SDL_SCANCODE_F12 || alt_enter || window_[i]) {
      if (!key.repeat && !window_[i]) {
        out.action = sc == SDL_SCANCODE_F12 ? WindowAction::SaveScreenshot : WindowAction::ToggleFullscreen;
      }
      window_[i] = true;
      return out;
    }
    // The Pause and Break keys send nothing on their release: the card never sees them held.
    const bool no_release = sc == SDL_SCANCODE_PAUSE || (sc == SDL_SCANCODE_SCROLLLOCK && (key.mod & KMOD_CTRL) != 0);
    if (!no_release) held_[i] = true;
  } else {
    if (window_[i]) {
      window_[i] = false;
      return out;
    }
    if (!held_[i]) return out;  // pressed before the window had the keyboard
    held_[i] = false;
  }
  out.bytes = set1_bytes(sc, key.pressed, key.repeat, key.mod);
  return out;
}

std::vector<std::uint8_t> KeyTranslator::release_all() {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < held_.size(); ++i) {
    if (!held_[i]) continue;
    const std::vector<std::uint8_t> r = set1_bytes(static_cast<SDL_Scancode>(i), false, false, KMOD_NONE);
    bytes.insert(bytes.end(), r.begin(), r.end());
  }
  held_.reset();
  window_.reset();
  return bytes;
}

}  // namespace korva
