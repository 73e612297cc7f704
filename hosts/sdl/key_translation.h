#pragma once
// The window's keys as the PC keyboard sends them: scan-code set 1 bytes for every press, auto-repeat and
// release, with the E0 prefix of the extended keys and the Pause key's own sequence. F11 and Alt+Enter
// (fullscreen) and F12 (a picture of the screen) belong to the window and never reach the card.

#include <SDL_keycode.h>
#include <SDL_scancode.h>

#include <bitset>
#include <cstdint>
#include <vector>

namespace korva {

struct WindowKey {
  SDL_Scancode scancode = SDL_SCANCODE_UNKNOWN;
  SDL_Keycode sym = SDLK_UNKNOWN;  // consulted only when the scan code is unknown
  bool pressed = false;
  bool repeat = false;  // an auto-repeated press
  Uint16 mod = KMOD_NONE;
};

enum class WindowAction : std::uint8_t { None, ToggleFullscreen, SaveScreenshot };

// What one key event of the window becomes: bytes for the card's keyboard, or an action of the window.
struct KeyOutcome {
  std::vector<std::uint8_t> bytes;
  WindowAction action = WindowAction::None;
};

// The bytes of one key event alone (no window keys), given the modifiers held with it; empty for a key
// the PC keyboard does not have.
std::vector<std::uint8_t> set1_bytes(SDL_Scancode scancode, bool pressed, bool repeat, Uint16 mod);

// Follows the keys held down, so that a window key's release is kept back with its press and so that the
// card sees every held key released when the window loses the keyboard.
class KeyTranslator {
 public:
  KeyOutcome translate(const WindowKey& key);
  // Releases of every key the card still sees held.
  std::vector<std::uint8_t> release_all();

 private:
  std::bitset<SDL_NUM_SCANCODES> held_;    // pressed, as the card saw it
  std::bitset<SDL_NUM_SCANCODES> window_;  // pressed as a window key: its repeats and release are kept back
};

}  // namespace korva
