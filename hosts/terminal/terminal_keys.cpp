// SPDX-License-Identifier: GPL-2.0-or-later
#include "hosts/terminal/terminal_keys.h"

#include <array>
#include <optional>

#include "hosts/live/key_translation.h"
#include "platform/us_layout.h"

namespace korva {
namespace {

using namespace usb_key;
constexpr std::uint8_t kShift = key_modifier::kShift;
constexpr std::uint8_t kCtrl = key_modifier::kCtrl;
constexpr std::uint8_t kAlt = key_modifier::kAlt;
constexpr char kEsc = '\x1b';

// The usage of the key with scan code `code` (no E0 prefix), by way of the window's own table.
std::uint16_t usage_of_scan_code(std::uint8_t code) {
  static const std::array<std::uint16_t, 0x80> table = [] {
    std::array<std::uint16_t, 0x80> t{};
    for (std::uint16_t u = kCount - 1; u > 0; --u) {  // downwards: the lowest usage of a code wins
      const std::vector<std::uint8_t> b = set1_bytes(u, true, false, 0);
      if (b.size() == 1 && b[0] < t.size()) t[b[0]] = u;
    }
    return t;
  }();
  return code < table.size() ? table[code] : 0;
}

// A printable character as the key that types it on the card's US layout, Shift and all.
std::optional<TerminalKey> character_key(char c, std::uint8_t modifiers) {
  const auto key = us_layout::key_for(c);
  if (!key) return std::nullopt;
  const std::uint16_t usage = usage_of_scan_code(key->code);
  if (usage == 0) return std::nullopt;
  return TerminalKey{usage, static_cast<std::uint8_t>(modifiers | (key->shift ? kShift : 0))};
}

// One byte on its own: a character or a control character.
std::optional<TerminalKey> byte_key(unsigned char c, std::uint8_t modifiers) {
  switch (c) {
    case '\r':
    case '\n': return TerminalKey{kReturn, modifiers};
    case '\t': return TerminalKey{kTab, modifiers};
    case 0x7F:
    case '\b': return TerminalKey{kBackspace, modifiers};
    case 0x1B: return TerminalKey{kEscape, modifiers};
    case 0x00: return TerminalKey{kSpace, static_cast<std::uint8_t>(modifiers | kCtrl)};
    case 0x1C: return TerminalKey{kBackslash, static_cast<std::uint8_t>(modifiers | kCtrl)};
    case 0x1D: return TerminalKey{kRightBracket, static_cast<std::uint8_t>(modifiers | kCtrl)};
    case 0x1E: return TerminalKey{static_cast<std::uint16_t>(k1 + 5), static_cast<std::uint8_t>(modifiers | kCtrl)};
    case 0x1F: return TerminalKey{kMinus, static_cast<std::uint8_t>(modifiers | kCtrl)};
    default: break;
  }
  if (c >= 1 && c <= 26)
    return TerminalKey{static_cast<std::uint16_t>(kA + c - 1), static_cast<std::uint8_t>(modifiers | kCtrl)};
  if (c >= 0x20 && c < 0x7F) return character_key(static_cast<char>(c), modifiers);
  return std::nullopt;
}

// xterm's modifier parameter: 1 + the sum of Shift 1, Alt 2, Ctrl 4 (Meta 8 and more are passed over).
std::uint8_t modifiers_of(int parameter) {
  if (parameter < 2) return 0;
  const int m = parameter - 1;
  return static_cast<std::uint8_t>(((m & 1) != 0 ? kShift : 0) | ((m & 2) != 0 ? kAlt : 0) |
                                   ((m & 4) != 0 ? kCtrl : 0));
}

// The key of a cursor or function key's final letter (CSI 1;M A, SS3 P, ...).
std::uint16_t letter_key(char final) {
  switch (final) {
    case 'A': return kUp;
    case 'B': return kDown;
    case 'C': return kRight;
    case 'D': return kLeft;
    case 'H': return kHome;
    case 'F': return kEnd;
    case 'E': return static_cast<std::uint16_t>(kKeypad1 + 4);  // the keypad's middle key
    case 'P': return kF1;
    case 'Q': return static_cast<std::uint16_t>(kF1 + 1);
    case 'R': return static_cast<std::uint16_t>(kF1 + 2);
    case 'S': return static_cast<std::uint16_t>(kF1 + 3);
    default: return 0;
  }
}

// The key of CSI N ~ (the VT220's editing and function keys).
std::uint16_t tilde_key(int n) {
  switch (n) {
    case 1:
    case 7: return kHome;
    case 2: return kInsert;
    case 3: return kDelete;
    case 4:
    case 8: return kEnd;
    case 5: return kPageUp;
    case 6: return kPageDown;
    case 23: return kF11;
    case 24: return kF12;
    default: break;
  }
  if (n >= 11 && n <= 15) return static_cast<std::uint16_t>(kF1 + n - 11);
  if (n >= 17 && n <= 21) return static_cast<std::uint16_t>(kF1 + 5 + n - 17);
  return 0;
}

// The parameters of a control sequence, numbers separated by ';' (a ':' starts a part passed over).
std::vector<int> parameters(std::string_view text) {
  std::vector<int> out(1, 0);
  bool skipping = false;
  for (const char c : text) {
    if (c == ';') {
      out.push_back(0);
      skipping = false;
    } else if (c == ':') {
      skipping = true;
    } else if (c >= '0' && c <= '9' && !skipping && out.back() < 100'000) {
      out.back() = out.back() * 10 + (c - '0');
    }
  }
  return out;
}

void add(std::vector<TerminalKey>& keys, std::uint16_t usage, std::uint8_t modifiers) {
  if (usage != 0) keys.push_back({usage, modifiers});
}

// A control sequence's key: the bytes between "ESC [" and the final byte, and the final byte.
void csi_key(std::string_view body, char final, std::vector<TerminalKey>& keys) {
  if (!body.empty() && (body[0] == '?' || body[0] == '>' || body[0] == '<' || body[0] == '=')) return;  // answers
  const std::vector<int> p = parameters(body);
  const std::uint8_t modifiers = modifiers_of(p.size() > 1 ? p[1] : 0);
  if (final == '~') {
    add(keys, tilde_key(p[0]), modifiers);
  } else if (final == 'Z') {
    add(keys, kTab, kShift);
  } else if (final == 'u') {
    // The fixterms form: the character's code and the modifiers.
    if (p[0] == 27) {
      add(keys, kEscape, modifiers);
    } else if (p[0] > 0 && p[0] < 0x80) {
      if (const auto k = byte_key(static_cast<unsigned char>(p[0]), modifiers)) keys.push_back(*k);
    }
  } else if (final == 'R' && p.size() > 1 && p[0] != 1) {
    // A cursor position report (row;column R), not F3.
  } else {
    add(keys, letter_key(final), modifiers);
  }
}

}  // namespace

std::size_t TerminalKeyParser::take(bool complete, std::vector<TerminalKey>& keys) const {
  const std::string_view s = pending_;
  const auto c = static_cast<unsigned char>(s[0]);
  if (c >= 0x80) {
    // A character beyond ASCII (UTF-8): no key of the PC's types it. Passed over whole.
    std::size_t n = 1;
    while (n < s.size() && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) ++n;
    if (n == s.size() && !complete && (c & 0xC0) == 0xC0) return 0;
    return n;
  }
  if (c != 0x1B) {
    if (const auto k = byte_key(c, 0)) keys.push_back(*k);
    return 1;
  }
  if (s.size() == 1) {
    if (!complete) return 0;
    keys.push_back({kEscape, 0});
    return 1;
  }
  const char second = s[1];
  if (second == '[' || second == 'O') {
    // CSI: parameters and intermediates, then a final byte from @ to ~. The Linux console's F1 to F5 are
    // "ESC [ [ A" to "ESC [ [ E".
    if (second == '[' && s.size() >= 3 && s[2] == '[') {
      if (s.size() < 4) return complete ? 3 : 0;
      if (s[3] >= 'A' && s[3] <= 'E') add(keys, static_cast<std::uint16_t>(kF1 + (s[3] - 'A')), 0);
      return 4;
    }
    std::size_t i = 2;
    while (i < s.size() && static_cast<unsigned char>(s[i]) >= 0x20 && static_cast<unsigned char>(s[i]) < 0x40) ++i;
    if (i == s.size()) {
      if (!complete) return 0;
      if (i == 2) {  // Alt+[ or Alt+O typed alone
        if (const auto k = byte_key(static_cast<unsigned char>(second), kAlt)) keys.push_back(*k);
      }
      return i;
    }
    const char final = s[i];
    if (static_cast<unsigned char>(final) < 0x40 || static_cast<unsigned char>(final) > 0x7E) return i;  // broken
    if (second == '[') {
      csi_key(s.substr(2, i - 2), final, keys);
    } else {
      add(keys, letter_key(final), modifiers_of(parameters(s.substr(2, i - 2))[0]));  // SS3, perhaps "ESC O 5 P"
    }
    return i + 1;
  }
  if (second == ']' || second == '_' || second == 'P' || second == '^' || second == 'X') {
    // A string the terminal sends about itself (an answer to a query), up to ST or BEL: no key.
    for (std::size_t i = 2; i < s.size(); ++i) {
      if (s[i] == '\a') return i + 1;
      if (s[i] == kEsc && i + 1 < s.size() && s[i + 1] == '\\') return i + 2;
    }
    return complete ? s.size() : 0;
  }
  if (second == kEsc) {
    keys.push_back({kEscape, 0});  // Escape twice: the first alone
    return 1;
  }
  // Alt and a key: the terminal sends Escape before it.
  if (const auto k = byte_key(static_cast<unsigned char>(second), kAlt)) keys.push_back(*k);
  return 2;
}

std::vector<TerminalKey> TerminalKeyParser::feed(std::string_view bytes) {
  pending_.append(bytes);
  std::vector<TerminalKey> keys;
  while (!pending_.empty()) {
    const std::size_t n = take(false, keys);
    if (n == 0) break;
    pending_.erase(0, n);
  }
  // A sequence that never ends is no key: what has waited this long is dropped.
  if (pending_.size() > 4096) pending_.clear();
  return keys;
}

std::vector<TerminalKey> TerminalKeyParser::quiet() {
  std::vector<TerminalKey> keys;
  while (!pending_.empty()) pending_.erase(0, std::max<std::size_t>(1, take(true, keys)));
  return keys;
}

std::vector<std::uint8_t> terminal_key_bytes(const TerminalKey& key) {
  static constexpr std::pair<std::uint8_t, std::uint16_t> kModifierKeys[] = {
      {kCtrl, kLeftCtrl}, {kAlt, kLeftAlt}, {kShift, kLeftShift}};
  std::vector<std::uint8_t> out;
  const auto append = [&out](std::uint16_t usage, bool pressed) {
    const std::vector<std::uint8_t> b = set1_bytes(usage, pressed, false, 0);
    out.insert(out.end(), b.begin(), b.end());
  };
  const std::vector<std::uint8_t> press = set1_bytes(key.usage, true, false, key.modifiers);
  if (press.empty()) return out;
  for (const auto& [bit, usage] : kModifierKeys) {
    if ((key.modifiers & bit) != 0) append(usage, true);
  }
  out.insert(out.end(), press.begin(), press.end());
  const std::vector<std::uint8_t> release = set1_bytes(key.usage, false, false, key.modifiers);
  out.insert(out.end(), release.begin(), release.end());
  for (auto it = std::rbegin(kModifierKeys); it != std::rend(kModifierKeys); ++it) {
    if ((key.modifiers & it->first) != 0) append(it->second, false);
  }
  return out;
}

}  // namespace korva
