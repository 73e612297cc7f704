// SPDX-License-Identifier: GPL-2.0-or-later
#include "hosts/live/key_translation.h"

#include "platform/scancodes.h"

namespace korva {
namespace {

using namespace usb_key;

// Ctrl+Pause, and Ctrl+Scroll Lock on keyboards without Pause: the Break key, whose press the keyboard
// sends with its release at once.
std::vector<std::uint8_t> break_bytes() {
  const PcKey& key = *key_named("break");
  std::vector<std::uint8_t> bytes = press_bytes(key);
  const std::vector<std::uint8_t> release = release_bytes(key);
  bytes.insert(bytes.end(), release.begin(), release.end());
  return bytes;
}

// The bytes of one key's press, or of its release.
std::vector<std::uint8_t> stroke(const PcKey& key, bool pressed) {
  return pressed ? press_bytes(key) : release_bytes(key);
}

bool is_alt(std::uint16_t u) { return u == kLeftAlt || u == kRightAlt; }
bool is_enter(std::uint16_t u) { return u == kReturn || u == kKeypadEnter; }

}  // namespace

std::vector<std::uint8_t> set1_bytes(std::uint16_t usage, bool pressed, bool repeat, std::uint8_t modifiers) {
  const bool ctrl = (modifiers & key_modifier::kCtrl) != 0;
  const bool shift = (modifiers & key_modifier::kShift) != 0;
  const bool alt = (modifiers & key_modifier::kAlt) != 0;
  if (usage == kPause || (ctrl && usage == kScrollLock)) {
    // Neither repeats nor sends anything on its release.
    if (!pressed || repeat) return {};
    if (ctrl) return break_bytes();
    return press_bytes(*key_of_usage(kPause));  // its whole sequence on the press
  }
  const PcKey* key = key_of_usage(usage);
  if (key == nullptr) return {};
  if (usage == kPrintScreen && alt) return stroke(kSystemRequest, pressed);
  if (usage == kPrintScreen && !ctrl && !shift) {
    // Alone, the keyboard wraps it in a shift of its own that the system ignores.
    std::vector<std::uint8_t> first = stroke(pressed ? kPrintScreenShift : *key, pressed);
    const std::vector<std::uint8_t> then = stroke(pressed ? *key : kPrintScreenShift, pressed);
    first.insert(first.end(), then.begin(), then.end());
    return first;
  }
  return stroke(*key, pressed);
}

std::string page_key_usages() {
  std::string lines;
  for (const PcKey& k : kKeyTable) {
    if (!k.page_code.empty()) lines += std::string(k.page_code) + ' ' + std::to_string(k.usage) + '\n';
  }
  return lines;
}

KeyOutcome KeyTranslator::translate(const WindowKey& key) {
  if (held_alt_ != 0) {
    const std::uint16_t alt = held_alt_;
    if (key.usage == alt && key.pressed) return {};  // its auto-repeat, while it is still unknown
    held_alt_ = 0;
    if (key.pressed && is_enter(key.usage)) {
      // Alt+Enter: the Alt is the window's too, and its release is kept back with the Enter's.
      window_[alt] = true;
      WindowKey with_alt = key;
      with_alt.modifiers = static_cast<std::uint8_t>(with_alt.modifiers | key_modifier::kAlt);
      return translate_now(with_alt);
    }
    // Anything else: the Alt press first, then the key, in the order they came.
    held_[alt] = true;
    KeyOutcome out;
    out.bytes = set1_bytes(alt, true, false, key.modifiers);
    const KeyOutcome next = translate_now(key);
    out.bytes.insert(out.bytes.end(), next.bytes.begin(), next.bytes.end());
    out.action = next.action;
    return out;
  }
  if (key.pressed && !key.repeat && is_alt(key.usage)) {
    held_alt_ = key.usage;
    return {};
  }
  return translate_now(key);
}

KeyOutcome KeyTranslator::translate_now(const WindowKey& key) {
  KeyOutcome out;
  const std::uint16_t u = key.usage;
  if (u == 0 || u >= kCount) return out;

  if (key.pressed) {
    const bool alt_enter = (u == kReturn || u == kKeypadEnter) && (key.modifiers & key_modifier::kAlt) != 0;
    if (u == kF11 || u == kF12 || alt_enter || window_[u]) {
      if (!key.repeat && !window_[u]) {
        out.action = u == kF12 ? WindowAction::SaveScreenshot : WindowAction::ToggleFullscreen;
      }
      window_[u] = true;
      return out;
    }
    // The Pause and Break keys send nothing on their release: the card never sees them held.
    const bool no_release = u == kPause || (u == kScrollLock && (key.modifiers & key_modifier::kCtrl) != 0);
    if (!no_release) held_[u] = true;
  } else {
    if (window_[u]) {
      window_[u] = false;
      return out;
    }
    if (!held_[u]) return out;  // pressed before the window had the keyboard
    held_[u] = false;
  }
  out.bytes = set1_bytes(u, key.pressed, key.repeat, key.modifiers);
  return out;
}

std::vector<std::uint8_t> KeyTranslator::release_all() {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < held_.size(); ++i) {
    if (!held_[i]) continue;
    const std::vector<std::uint8_t> r = set1_bytes(static_cast<std::uint16_t>(i), false, false, key_modifier::kNone);
    bytes.insert(bytes.end(), r.begin(), r.end());
  }
  held_.reset();
  window_.reset();
  held_alt_ = 0;  // the card never saw it pressed
  return bytes;
}

}  // namespace korva
