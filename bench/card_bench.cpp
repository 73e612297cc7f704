// SPDX-License-Identifier: GPL-2.0-or-later
// The whole card, headless and with its WAV, against SoX writing a WAV of a square wave of about the same
// length, measured side by side in one run: in this process, and each as a process of its own (what a
// person who runs it pays for: start-up, dynamic linking and the write included).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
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
const std::string kPng = "/tmp/korva-bench-card.png";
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
  double cpu_ms = 0;  // user and system time
  long peak_kb = 0;
};

// One program as a process of its own, in `directory`, its standard output and error thrown away. Spawned
// rather than forked, so that the time each is charged is its own, not a copy of this one's memory.
ProcessRun run(const std::vector<std::string>& argv, const std::string& directory) {
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  ProcessRun r;
  const auto start = std::chrono::steady_clock::now();
  pid_t child = 0;
  const int spawned = ::posix_spawnp(&child, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return r;
  int status = 0;
  rusage usage{};
  ::wait4(child, &status, 0, &usage);
  r.wall_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  const auto ms = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
  };
  r.cpu_ms = ms(usage.ru_utime) + ms(usage.ru_stime);
  r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  r.peak_kb = usage.ru_maxrss;
  return r;
}

// The korva of this build, or the one that KORVA_BENCH_KORVA names (build-release/bin/korva, say).
std::string korva_program() {
  const char* given = std::getenv("KORVA_BENCH_KORVA");
  return given != nullptr && *given != '\0' ? given : std::string(KORVA_BIN_DIR) + "/korva";
}

const std::vector<std::string> kSox = {"sox", "-n",    "-r",    "48000", "-b",     "16", "-c",
                                       "1",   kSoxWav, "synth", "25",    "square", "330"};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// korva and SoX one after the other, a run of each per iteration, so that both see the same machine; the
// ratio is of their processor time (user and system), medians over the iterations. With the argument 1,
// korva also takes a PNG snapshot of its end.
void BM_HeadlessProcessAgainstSox(benchmark::State& state) {
  std::vector<std::string> korva = {korva_program(), "--headless", "--wav", kWav};
  if (state.range(0) != 0) korva.insert(korva.end(), {"--snap", "end:" + kPng});
  std::vector<double> korva_ms, sox_ms, korva_wall_ms, sox_wall_ms;
  long peak_kb = 0;
  for (auto _ : state) {
    const ProcessRun k = run(korva, kAssets);
    const ProcessRun s = run(kSox, "/tmp");
    if (!k.ok) state.SkipWithError("korva did not end cleanly");
    if (!s.ok) state.SkipWithError("sox failed (is it installed?)");
    korva_ms.push_back(k.cpu_ms);
    sox_ms.push_back(s.cpu_ms);
    korva_wall_ms.push_back(k.wall_ms);
    sox_wall_ms.push_back(s.wall_ms);
    peak_kb = std::max(peak_kb, k.peak_kb);
  }
  state.counters["korva_ms"] = median(korva_ms);
  state.counters["sox_ms"] = median(sox_ms);
  state.counters["korva_per_sox"] = median(korva_ms) / median(sox_ms);
  state.counters["korva_wall_ms"] = median(korva_wall_ms);
  state.counters["sox_wall_ms"] = median(sox_wall_ms);
  state.counters["korva_peak_kb"] = static_cast<double>(peak_kb);
  std::remove(kWav.c_str());
  std::remove(kPng.c_str());
  std::remove(kSoxWav.c_str());
}
BENCHMARK(BM_HeadlessProcessAgainstSox)
    ->ArgName("snap")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(41);

}  // namespace
