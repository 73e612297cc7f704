// SPDX-License-Identifier: GPL-2.0-or-later
// The command line from arbitrary arguments (the input split at zero bytes): taken or refused with words,
// never a crash; what is taken lies in the ranges the options allow.

#include <string>
#include <vector>

#include "app/options.h"
#include "support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korva;
  std::vector<std::string> args;
  std::string arg;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.push_back(std::move(arg));
      arg.clear();
    } else {
      arg += static_cast<char>(data[i]);
    }
  }
  if (size > 0) args.push_back(std::move(arg));

  const OptionsParse parsed = parse_options(args);
  if (!parsed.error.empty()) return 0;
  const Options& o = parsed.options;
  fuzz::check(o.scale >= 0 && o.scale <= 16, "a scale out of range");
  fuzz::check(o.volume_percent >= 0 && o.volume_percent <= 100, "a volume out of range");
  fuzz::check(o.keys.empty() || o.headless, "a keyboard script without --headless");
  for (const SnapshotRequest& s : o.snapshots) {
    fuzz::check(s.path.ends_with(".png") || s.path.ends_with(".bin"), "a snapshot file of no kind");
  }
  return 0;
}
