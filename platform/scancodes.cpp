// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/scancodes.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "platform/us_layout.h"

namespace korva {
namespace {

// One key of a joined name: its press bytes, and its release bytes (empty for the Pause key).
bool one_key(std::string_view token, std::vector<std::vector<std::uint8_t>>& presses,
             std::vector<std::vector<std::uint8_t>>& releases) {
  // A single character is looked up by the US layout and brings its own Shift: "+" presses 2A 0D
  // and releases AA and 8D, which the caller puts in reverse order.
  if (token.size() == 1) {
    const std::optional<us_layout::CharacterKey> k = us_layout::key_for(token[0]);
    if (!k) return false;
    if (k->shift) {
      const PcKey& shift = *key_named("shift");
      presses.push_back(press_bytes(shift));
      releases.push_back(release_bytes(shift));
    }
    presses.push_back({k->code});
    releases.push_back({static_cast<std::uint8_t>(k->code | 0x80)});
    return true;
  }
  std::string lower(token);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  const PcKey* k = key_named(lower);
  // An empty token ends here too, as key_named finds no row for an empty name.
  if (k == nullptr) return false;
  presses.push_back(press_bytes(*k));
  releases.push_back(release_bytes(*k));
  return true;
}

}  // namespace

std::vector<std::uint8_t> press_bytes(const PcKey& key) {
  const std::span<const std::uint8_t> make = key.make.view();
  return {make.begin(), make.end()};
}

std::vector<std::uint8_t> release_bytes(const PcKey& key) {
  std::vector<std::uint8_t> r;
  if (!key.releases) return r;
  r.reserve(key.make.size);
  for (const std::uint8_t b : key.make.view()) {
    // Prefix bytes stay as they are: the right arrow, E0 4D, is released by E0 CD.
    r.push_back(b == 0xE0 || b == 0xE1 ? b : static_cast<std::uint8_t>(b | 0x80));
  }
  return r;
}

const std::vector<std::uint8_t>& ctrl_break_bytes() {
  // Built once, at the first call, so the reference stays good for later callers: 1D E0 46, then
  // E0 C6 9D.
  static const std::vector<std::uint8_t> bytes = key_bytes("ctrl+break");
  return bytes;
}

std::vector<std::uint8_t> key_bytes(std::string_view key) {
  std::vector<std::uint8_t> bytes;
  // Press and release run together with no hold time between them; an unknown key gives no bytes.
  for (const KeyStroke& stroke : key_strokes_for(key))
    bytes.insert(bytes.end(), stroke.bytes.begin(), stroke.bytes.end());
  return bytes;
}

std::vector<KeyStroke> key_strokes_for(std::string_view key) {
  std::vector<std::vector<std::uint8_t>> presses, releases;
  // A lone "+" is the character; otherwise "+" joins names.
  if (key.size() == 1) {
    if (!one_key(key, presses, releases)) return {};
  } else {
    std::size_t start = 0;
    // The end itself is still a valid start, so "ctrl+" yields an empty last token and fails, as
    // does an empty key.
    while (start <= key.size()) {
      std::size_t end = key.find('+', start + 1);  // "ctrl++" is Ctrl and the "+" key
      if (end == std::string_view::npos) end = key.size();
      if (!one_key(key.substr(start, end - start), presses, releases)) return {};
      start = end + 1;
    }
  }
  KeyStroke press{false, {}}, release{true, {}};
  for (const auto& p : presses) press.bytes.insert(press.bytes.end(), p.begin(), p.end());
  // Last pressed, first released: "ctrl+c" presses 1D 2E and releases AE 9D, so Ctrl is held
  // around the whole key.
  for (auto it = releases.rbegin(); it != releases.rend(); ++it)
    release.bytes.insert(release.bytes.end(), it->begin(), it->end());
  return {press, release};
}

// Reads items of the form seconds:key, separated by commas, into bytes with clock times. On an
// error, bytes may still hold the items before the bad one, unsorted, so error has to be checked
// first. An empty script gives no bytes and no error.
KeyScript parse_key_script(std::string_view script) {
  KeyScript out;
  // Below any time allowed, so a first item at 0 passes.
  double last = -1;
  std::size_t i = 0;
  while (i < script.size()) {
    const std::size_t colon = script.find(':', i);
    if (colon == std::string_view::npos) {
      out.error = "missing ':' in '" + std::string(script.substr(i)) + "'";
      return out;
    }
    const std::string seconds_text(script.substr(i, colon - i));
    char* end = nullptr;
    const double seconds = std::strtod(seconds_text.c_str(), &end);
    // The end pointer rejects text left after the number, as in "1x"; isfinite is needed for NaN,
    // which passes both range comparisons.
    if (seconds_text.empty() || end != seconds_text.c_str() + seconds_text.size() || !std::isfinite(seconds) ||
        seconds < 0 || seconds > 1e6) {
      out.error = "bad time '" + seconds_text + "' (seconds from 0 to 1000000)";
      return out;
    }
    // Equal times are allowed; such keys keep the script's order.
    if (seconds < last) {
      out.error = "times must ascend: " + seconds_text;
      return out;
    }
    last = seconds;
    // The key is one character (even "," or ":") when the item ends after it, else a name up to ",".
    std::size_t key_end;
    const std::size_t k = colon + 1;
    // In "1:,,2:a" the first key is the comma itself; in "1:,2:a" the item does not end after it,
    // so the key is empty and refused.
    if (k < script.size() && (k + 1 == script.size() || script[k + 1] == ',')) {
      key_end = k + 1;
    } else {
      key_end = std::min(script.find(',', k), script.size());
    }
    const std::string_view key = script.substr(k, key_end - k);
    const std::vector<KeyStroke> strokes = key_strokes_for(key);
    if (key.empty() || strokes.empty()) {
      out.error = "unknown key '" + std::string(key) + "'";
      return out;
    }
    const Periods at = seconds_to_periods(seconds);
    for (const KeyStroke& s : strokes) {
      // All bytes of a stroke share one time, the release coming kKeyHoldPeriods after the press.
      for (std::uint8_t b : s.bytes) out.bytes.push_back({at + (s.release ? kKeyHoldPeriods : 0), b});
    }
    i = key_end + (key_end < script.size() ? 1 : 0);
    // A comma was skipped and nothing follows it, as in "1:a,"; the loop would otherwise end
    // without noticing.
    if (key_end < script.size() && i == script.size()) {
      out.error = "trailing ','";
      return out;
    }
  }
  // A key's release may fall after the next key's press, so the items' bytes can interleave. The
  // sort must be stable: bytes with equal times have to keep their order, or an E0 could part from
  // its code.
  std::stable_sort(out.bytes.begin(), out.bytes.end(), [](const auto& a, const auto& b) { return a.at < b.at; });
  return out;
}

}  // namespace korva
