// SPDX-License-Identifier: GPL-2.0-or-later
// --snap requests from arbitrary text: taken or refused with words, never a crash or an undefined
// conversion; one that is taken names a .png or .bin file and a moment that exists.

#include <string>

#include "capture/trace_and_snapshots.h"
#include "capture/trace_text.h"
#include "support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korva;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const SnapshotParse parsed = parse_snapshot(text);
  if (!parsed.error.empty()) return 0;
  const SnapshotRequest& r = parsed.request;
  const std::string& path = r.path;
  fuzz::check(path.ends_with(".png") || path.ends_with(".bin"), "a snapshot file of no kind");
  if (r.when == SnapshotRequest::When::Stage) {
    fuzz::check(stage_named(text.substr(0, text.find(':'))) == r.stage, "a snapshot at a stage that was not named");
  }
  return 0;
}
