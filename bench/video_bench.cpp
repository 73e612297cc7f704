// SPDX-License-Identifier: GPL-2.0-or-later
// The whole card as a video, headless: the time it takes and the size of the file.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "app/card_session.h"
#include "support/build_tree.h"

namespace {

// Both benchmarks share one helper that runs the card headless once per iteration; their options
// differ only in the output path, so the video format can only follow from that.
const std::string kAssets = KORVA_ASSETS_DIR;

void whole_card_to(benchmark::State& state, const std::string& path) {
  korva::Options options;
  options.headless = true;
  options.video_path = path;
  // Each iteration writes to the same path, so the size read after the loop is that of the file
  // the last run left.
  for (auto _ : state) {
    korva::StandardHandles handles{true, true, [](std::string_view) {}};
    const korva::SessionResult r = korva::run_headless(options, handles, kAssets);
    if (r.exit_status != 0 || !r.errors.empty()) state.SkipWithError("the card did not end cleanly");
  }
  // With the error code, file_size does not throw on a missing file but returns the largest
  // uintmax_t, so the counter would show about 1.8e19.
  std::error_code ec;
  state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(path, ec));
  std::remove(path.c_str());
}

void BM_WholeCardToMp4(benchmark::State& state) { whole_card_to(state, "/tmp/korva-bench-card.mp4"); }
BENCHMARK(BM_WholeCardToMp4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_WholeCardToWebM(benchmark::State& state) { whole_card_to(state, "/tmp/korva-bench-card.webm"); }
BENCHMARK(BM_WholeCardToWebM)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
