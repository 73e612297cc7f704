// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The PC keyboard's keys, one row each: the name a key script gives it, the name a web page's keyboard
// events give it (KeyboardEvent.code), the USB HID usage of its place on the keyboard page (07h), which is
// what every window system's physical key codes come down to, and the scan-code set 1 bytes it sends when
// pressed. Every way a key reaches the card (a script, the window, a terminal, a page, Ctrl+C) finds its
// bytes here.

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

namespace korva {

// The bytes of a key's press: its make code, after an E0 byte for the extended keys; for Pause, its whole
// sequence. Its release sends each make code with bit 7 set, the prefixes as they are.
struct MakeBytes {
  std::array<std::uint8_t, 6> bytes{};
  std::size_t size = 0;
  constexpr MakeBytes(std::initializer_list<std::uint8_t> list) {
    for (const std::uint8_t b : list) bytes.at(size++) = b;
  }
  constexpr std::span<const std::uint8_t> view() const { return {bytes.data(), size}; }
};

struct PcKey {
  std::string_view name;       // in a key script; empty: named by the character it types, or not at all
  std::string_view page_code;  // empty: a page gives it no name of its own
  std::uint16_t usage = 0;     // 0: no place of its own on the keyboard
  MakeBytes make{};
  bool releases = true;  // false: it sends everything as it is pressed (Pause)
};

inline constexpr PcKey kKeyTable[] = {
    {"", "KeyA", 0x04, {0x1E}},
    {"", "KeyB", 0x05, {0x30}},
    {"", "KeyC", 0x06, {0x2E}},
    {"", "KeyD", 0x07, {0x20}},
    {"", "KeyE", 0x08, {0x12}},
    {"", "KeyF", 0x09, {0x21}},
    {"", "KeyG", 0x0A, {0x22}},
    {"", "KeyH", 0x0B, {0x23}},
    {"", "KeyI", 0x0C, {0x17}},
    {"", "KeyJ", 0x0D, {0x24}},
    {"", "KeyK", 0x0E, {0x25}},
    {"", "KeyL", 0x0F, {0x26}},
    {"", "KeyM", 0x10, {0x32}},
    {"", "KeyN", 0x11, {0x31}},
    {"", "KeyO", 0x12, {0x18}},
    {"", "KeyP", 0x13, {0x19}},
    {"", "KeyQ", 0x14, {0x10}},
    {"", "KeyR", 0x15, {0x13}},
    {"", "KeyS", 0x16, {0x1F}},
    {"", "KeyT", 0x17, {0x14}},
    {"", "KeyU", 0x18, {0x16}},
    {"", "KeyV", 0x19, {0x2F}},
    {"", "KeyW", 0x1A, {0x11}},
    {"", "KeyX", 0x1B, {0x2D}},
    {"", "KeyY", 0x1C, {0x15}},
    {"", "KeyZ", 0x1D, {0x2C}},
    {"", "Digit1", 0x1E, {0x02}},
    {"", "Digit2", 0x1F, {0x03}},
    {"", "Digit3", 0x20, {0x04}},
    {"", "Digit4", 0x21, {0x05}},
    {"", "Digit5", 0x22, {0x06}},
    {"", "Digit6", 0x23, {0x07}},
    {"", "Digit7", 0x24, {0x08}},
    {"", "Digit8", 0x25, {0x09}},
    {"", "Digit9", 0x26, {0x0A}},
    {"", "Digit0", 0x27, {0x0B}},
    {"enter", "Enter", 0x28, {0x1C}},
    {"esc", "Escape", 0x29, {0x01}},
    {"backspace", "Backspace", 0x2A, {0x0E}},
    {"tab", "Tab", 0x2B, {0x0F}},
    {"space", "Space", 0x2C, {0x39}},
    {"", "Minus", 0x2D, {0x0C}},
    {"", "Equal", 0x2E, {0x0D}},
    {"", "BracketLeft", 0x2F, {0x1A}},
    {"", "BracketRight", 0x30, {0x1B}},
    {"", "Backslash", 0x31, {0x2B}},
    // Beside the larger Enter, where US keyboards have backslash: the same key to the PC, and to a page.
    {"", "", 0x32, {0x2B}},
    {"", "Semicolon", 0x33, {0x27}},
    {"", "Quote", 0x34, {0x28}},
    {"", "Backquote", 0x35, {0x29}},
    {"", "Comma", 0x36, {0x33}},
    {"", "Period", 0x37, {0x34}},
    {"", "Slash", 0x38, {0x35}},
    {"capslock", "CapsLock", 0x39, {0x3A}},
    {"f1", "F1", 0x3A, {0x3B}},
    {"f2", "F2", 0x3B, {0x3C}},
    {"f3", "F3", 0x3C, {0x3D}},
    {"f4", "F4", 0x3D, {0x3E}},
    {"f5", "F5", 0x3E, {0x3F}},
    {"f6", "F6", 0x3F, {0x40}},
    {"f7", "F7", 0x40, {0x41}},
    {"f8", "F8", 0x41, {0x42}},
    {"f9", "F9", 0x42, {0x43}},
    {"f10", "F10", 0x43, {0x44}},
    {"f11", "F11", 0x44, {0x57}},
    {"f12", "F12", 0x45, {0x58}},
    {"printscreen", "PrintScreen", 0x46, {0xE0, 0x37}},
    {"scrolllock", "ScrollLock", 0x47, {0x46}},
    {"pause", "Pause", 0x48, {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}, false},
    {"insert", "Insert", 0x49, {0xE0, 0x52}},
    {"home", "Home", 0x4A, {0xE0, 0x47}},
    {"pageup", "PageUp", 0x4B, {0xE0, 0x49}},
    {"delete", "Delete", 0x4C, {0xE0, 0x53}},
    {"end", "End", 0x4D, {0xE0, 0x4F}},
    {"pagedown", "PageDown", 0x4E, {0xE0, 0x51}},
    {"right", "ArrowRight", 0x4F, {0xE0, 0x4D}},
    {"left", "ArrowLeft", 0x50, {0xE0, 0x4B}},
    {"down", "ArrowDown", 0x51, {0xE0, 0x50}},
    {"up", "ArrowUp", 0x52, {0xE0, 0x48}},
    {"numlock", "NumLock", 0x53, {0x45}},
    {"", "NumpadDivide", 0x54, {0xE0, 0x35}},
    {"", "NumpadMultiply", 0x55, {0x37}},
    {"", "NumpadSubtract", 0x56, {0x4A}},
    {"", "NumpadAdd", 0x57, {0x4E}},
    {"", "NumpadEnter", 0x58, {0xE0, 0x1C}},
    {"", "Numpad1", 0x59, {0x4F}},
    {"", "Numpad2", 0x5A, {0x50}},
    {"", "Numpad3", 0x5B, {0x51}},
    {"", "Numpad4", 0x5C, {0x4B}},
    {"", "Numpad5", 0x5D, {0x4C}},
    {"", "Numpad6", 0x5E, {0x4D}},
    {"", "Numpad7", 0x5F, {0x47}},
    {"", "Numpad8", 0x60, {0x48}},
    {"", "Numpad9", 0x61, {0x49}},
    {"", "Numpad0", 0x62, {0x52}},
    {"", "NumpadDecimal", 0x63, {0x53}},
    {"", "IntlBackslash", 0x64, {0x56}},  // between left Shift and Z
    {"", "ContextMenu", 0x65, {0xE0, 0x5D}},
    {"ctrl", "ControlLeft", 0xE0, {0x1D}},
    {"shift", "ShiftLeft", 0xE1, {0x2A}},
    {"alt", "AltLeft", 0xE2, {0x38}},
    {"", "MetaLeft", 0xE3, {0xE0, 0x5B}},
    {"rctrl", "ControlRight", 0xE4, {0xE0, 0x1D}},
    {"rshift", "ShiftRight", 0xE5, {0x36}},
    {"ralt", "AltRight", 0xE6, {0xE0, 0x38}},
    {"", "MetaRight", 0xE7, {0xE0, 0x5C}},
    // Scroll Lock's place with Ctrl held (Ctrl+Pause on a keyboard): the Break key.
    {"break", "", 0, {0xE0, 0x46}},
};

// What Print Screen sends instead of its own bytes: with Alt, the System Request key's code; alone, inside a
// shift of the keyboard's own (E0 2A before it, E0 AA after), which the system ignores.
inline constexpr PcKey kSystemRequest{"", "", 0, {0x54}};
inline constexpr PcKey kPrintScreenShift{"", "", 0, {0xE0, 0x2A}};

// The row that has this name in a key script (lower case), this usage or this name on a page; null when
// none has.
constexpr const PcKey* key_named(std::string_view name) {
  for (const PcKey& k : kKeyTable) {
    if (!name.empty() && k.name == name) return &k;
  }
  return nullptr;
}
constexpr const PcKey* key_of_usage(std::uint16_t usage) {
  for (const PcKey& k : kKeyTable) {
    if (usage != 0 && k.usage == usage) return &k;
  }
  return nullptr;
}
constexpr const PcKey* key_of_page_code(std::string_view code) {
  for (const PcKey& k : kKeyTable) {
    if (!code.empty() && k.page_code == code) return &k;
  }
  return nullptr;
}

// The usage of the key a page names so, for the hosts' names of keys; a name no row has fails the build.
// It looks for the row itself rather than test key_of_page_code's pointer: under the undefined behaviour
// sanitizer GCC keeps every null pointer check, and holds a row's address against null as no constant.
consteval std::uint16_t usage_of_page_code(std::string_view code) {
  for (const PcKey& k : kKeyTable) {
    if (!code.empty() && k.page_code == code) return k.usage;
  }
  throw "no key of the table has this name";
}

}  // namespace korva
