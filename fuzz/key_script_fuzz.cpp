// SPDX-License-Identifier: GPL-2.0-or-later
// --keys scripts from arbitrary text: a script is taken or refused with words, never a crash; a script that
// is taken gives bytes in ascending time within the allowed range of times.

#include <string_view>

#include "platform/scancodes.h"
#include "support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korva;
  const std::string_view script(reinterpret_cast<const char*>(data), size);
  const KeyScript parsed = parse_key_script(script);
  if (!parsed.error.empty()) return 0;
  const Periods latest = seconds_to_periods(1e6) + kKeyHoldPeriods;
  for (std::size_t i = 0; i < parsed.bytes.size(); ++i) {
    fuzz::check(parsed.bytes[i].at <= latest, "a key byte after the latest time a script can name");
    fuzz::check(i == 0 || parsed.bytes[i - 1].at <= parsed.bytes[i].at, "key bytes out of time order");
  }
  fuzz::check(!script.empty() || parsed.bytes.empty(), "bytes from an empty script");
  return 0;
}
