// SPDX-License-Identifier: GPL-2.0-or-later
// The whole card, headless and with its WAV, against SoX writing a WAV of a square wave of about the same
// length, measured side by side in one run: in this process, and each as a process of its own (what a
// person who runs it waits for: start-up, dynamic linking and the write included).

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/card_session.h"
#include "support/build_tree.h"

namespace {

const std::string kAssets = KORVA_ASSETS_DIR;
const std::string kWav = "/tmp/korva-bench-card.wav";
const std::string kSoxWav = "/tmp/korva-bench-sox.wav";

void BM_WholeCardHeadlessWithWav(benchmark::State& state) {
  korva::Options options;
  options.headless = true;
  options.wav_path = kWav;
  for (auto _ : state) {
    korva::StandardHandles handles{true, true, [](std::string_view) {}};
    const korva::SessionResult r = korva::run_headless(options, handles, kAssets);
    if (r.exit_status != 0 || !r.errors.empty()) state.SkipWithError("the card did not end cleanly");
  }
  std::remove(kWav.c_str());
}
BENCHMARK(BM_WholeCardHeadlessWithWav)->Unit(benchmark::kMillisecond)->UseRealTime();

struct ProcessRun {
  bool ok = false;
  double wall_ms = 0;
  long peak_kb = 0;
};

// One program as a process of its own, in `directory`, its standard output and error thrown away.
ProcessRun run(const std::vector<std::string>& argv, const std::string& directory) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child == 0) {
    if (::chdir(directory.c_str()) != 0) ::_exit(127);
    std::freopen("/dev/null", "w", stdout);
    std::freopen("/dev/null", "w", stderr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  ::wait4(child, &status, 0, &usage);
  ProcessRun r;
  r.wall_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  r.peak_kb = usage.ru_maxrss;
  return r;
}

const std::vector<std::string> kKorva = {std::string(KORVA_BIN_DIR) + "/korva", "--headless", "--wav", kWav};
const std::vector<std::string> kSox = {"sox", "-n",    "-r",    "48000", "-b",     "16", "-c",
                                       "1",   kSoxWav, "synth", "25",    "square", "330"};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// korva and SoX one after the other, a run of each per iteration, so that both see the same machine.
void BM_HeadlessProcessAgainstSox(benchmark::State& state) {
  std::vector<double> korva_ms, sox_ms;
  long peak_kb = 0;
  for (auto _ : state) {
    const ProcessRun k = run(kKorva, kAssets);
    const ProcessRun s = run(kSox, "/tmp");
    if (!k.ok) state.SkipWithError("korva did not end cleanly");
    if (!s.ok) state.SkipWithError("sox failed (is it installed?)");
    korva_ms.push_back(k.wall_ms);
    sox_ms.push_back(s.wall_ms);
    peak_kb = std::max(peak_kb, k.peak_kb);
  }
  state.counters["korva_ms"] = median(korva_ms);
  state.counters["sox_ms"] = median(sox_ms);
  state.counters["korva_per_sox"] = median(korva_ms) / median(sox_ms);
  state.counters["korva_peak_kb"] = static_cast<double>(peak_kb);
  std::remove(kWav.c_str());
  std::remove(kSoxWav.c_str());
}
BENCHMARK(BM_HeadlessProcessAgainstSox)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(21);

}  // namespace
