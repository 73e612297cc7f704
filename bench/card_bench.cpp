// The whole card, headless and with its WAV, against SoX writing a WAV of a square wave of about the same
// length, measured side by side in one run; and the peak memory of a headless run as its own process.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/session.h"

namespace {

const std::string kAssets = KORVA_ASSETS_DIR;
const std::string kWav = "/tmp/korva-bench-card.wav";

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

void BM_SoxSquareWave25Seconds(benchmark::State& state) {
  for (auto _ : state) {
    if (std::system("sox -n -r 48000 -b 16 -c 1 /tmp/korva-bench-sox.wav synth 25 square 330") != 0) {
      state.SkipWithError("sox failed (is it installed?)");
    }
  }
  std::remove("/tmp/korva-bench-sox.wav");
}
BENCHMARK(BM_SoxSquareWave25Seconds)->Unit(benchmark::kMillisecond)->UseRealTime();

// korva as a process of its own, for its peak resident memory.
void BM_HeadlessProcessPeakMemory(benchmark::State& state) {
  long peak_kb = 0;
  for (auto _ : state) {
    const pid_t child = ::fork();
    if (child == 0) {
      if (::chdir(kAssets.c_str()) != 0) ::_exit(127);
      std::freopen("/dev/null", "w", stdout);
      const std::string korva = std::string(KORVA_BIN_DIR) + "/korva";
      ::execl(korva.c_str(), korva.c_str(), "--headless", "--wav", kWav.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("korva did not end cleanly");
    peak_kb = std::max(peak_kb, usage.ru_maxrss);
  }
  state.counters["peak_kb"] = static_cast<double>(peak_kb);
  std::remove(kWav.c_str());
}
BENCHMARK(BM_HeadlessProcessPeakMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
