// SPDX-License-Identifier: GPL-2.0-or-later
// The card live, on a virtual X display with SDL's dummy sound driver: what the whole run costs the
// machine (processor time, and how often its threads wake in the greeting's pause and in the tune), how
// soon the window shows its first picture, and how far the sound lags behind the clock; beside the tune and
// at the same time, a bare SDL program playing through the same driver and buffer. Each figure is taken once
// per run and reported as a counter; the runs last as long as the card does (about 25 s), and the whole
// card's is run three times, for the middle of the three.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "card/card.h"
#include "card/card_runtime.h"
#include "hosts/live/live_host.h"
#include "hosts/sdl/desktop.h"
#include "platform/platform.h"
#include "runtime/program.h"
#include "support/build_tree.h"
#include "support/process.h"

namespace korva {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::ChildProcess;
using test::SpawnSetup;
using test::XServer;

const std::string kAssets = KORVA_ASSETS_DIR;
const std::string kBin = KORVA_BIN_DIR;

double ms_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

// Processor time and voluntary context switches (each one a sleep, so a wake-up after it) of every
// thread of a process, at one moment.
struct Threads {
  struct One {
    std::string name;
    double cpu_ms = 0;
    long wakes = 0;
  };
  std::map<long, One> by_id;
  Clock::time_point at;

  static Threads of(pid_t pid) {
    Threads t;
    t.at = Clock::now();
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator(dir, ec)) {
      One one;
      std::ifstream(task.path() / "comm") >> one.name;
      unsigned long long on_cpu_ns = 0;
      std::ifstream(task.path() / "schedstat") >> on_cpu_ns;
      one.cpu_ms = static_cast<double>(on_cpu_ns) / 1e6;
      std::ifstream status(task.path() / "status");
      for (std::string line; std::getline(status, line);) {
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) one.wakes = std::stol(line.substr(24));
      }
      t.by_id[std::stol(task.path().filename().string())] = one;
    }
    return t;
  }
  double cpu_ms() const {
    double sum = 0;
    for (const auto& [id, one] : by_id) sum += one.cpu_ms;
    return sum;
  }
};

// From `a` to `b`: wake-ups per second and the share of one core, for the threads alive at both, and
// each thread's wake-ups per second on standard output.
struct Span {
  double wakes_per_s = 0;
  double cpu_percent = 0;
};
Span span(const Threads& a, const Threads& b, const char* what) {
  const double seconds = ms_between(a.at, b.at) / 1000;
  Span s;
  std::printf("%s, %.1f s:", what, seconds);
  for (const auto& [id, one] : b.by_id) {
    const auto before = a.by_id.find(id);
    if (before == a.by_id.end()) continue;
    const double wakes = static_cast<double>(one.wakes - before->second.wakes) / seconds;
    const double cpu_percent = (one.cpu_ms - before->second.cpu_ms) / 10 / seconds;
    s.wakes_per_s += wakes;
    s.cpu_percent += cpu_percent;
    if (wakes >= 0.5) std::printf(" %s %.0f/s %.3f%%", one.name.c_str(), wakes, cpu_percent);
  }
  std::printf("\n");
  return s;
}

// The clock time of the trace's first line `line` (without its time), in seconds; -1 when there is none.
double seconds_of(const std::string& trace, const std::string& line) {
  std::istringstream in(trace);
  for (std::string l; std::getline(in, l);) {
    const std::size_t tab = l.find('\t');
    if (l.substr(tab + 1) == line) return periods_to_seconds(std::stoull(l.substr(0, tab)));
  }
  return -1;
}

// A folder with the card's pictures, for a run's files.
struct RunFolder {
  RunFolder() {
    path = std::filesystem::temp_directory_path() / ("korva-live-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(path);
    for (const char* f : {"screen1.bsv", "screen2.bsv"}) {
      std::filesystem::copy_file(kAssets + "/" + f, path / f, std::filesystem::copy_options::overwrite_existing);
    }
  }
  ~RunFolder() { std::filesystem::remove_all(path); }
  std::string file(const char* name) const { return (path / name).string(); }
  std::filesystem::path path;
};

// The trace is the bench's, to check where the card's stages fell: through a pipe that the bench empties as
// it goes, each of its lines costs the card's threads (the sound device's among them, some five lines a
// second in the tune, the card's some eight) a pipe's write of about two microseconds, where a file's costs
// five to ten times as much, which a run without a trace never pays.
class TracePipe {
 public:
  TracePipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    read_ = fds[0];
    ::fcntl(read_, F_SETFL, O_NONBLOCK);
    child_ = ::fcntl(fds[1], F_DUPFD, 10);  // without O_CLOEXEC: korva's own, as /dev/fd/N
    ::close(fds[1]);
  }
  ~TracePipe() {
    if (read_ >= 0) ::close(read_);
    let_go();
  }
  TracePipe(const TracePipe&) = delete;
  TracePipe& operator=(const TracePipe&) = delete;

  std::string path() const { return "/dev/fd/" + std::to_string(child_); }
  // Once korva has it: no other child takes it along.
  void let_go() {
    if (child_ >= 0) ::close(child_);
    child_ = -1;
  }
  // What has come so far; the whole trace once korva has ended.
  const std::string& drain() {
    char buffer[4096];
    for (ssize_t n; read_ >= 0 && (n = ::read(read_, buffer, sizeof buffer)) > 0;) text_.append(buffer, n);
    return text_;
  }

 private:
  int read_ = -1;
  int child_ = -1;
  std::string text_;
};

std::string probe() { return kBin + "/korva_x11_probe"; }

// The korva of this build, or the one that KORVA_BENCH_KORVA names (another build's, to set beside it).
std::string korva_program() {
  const char* given = std::getenv("KORVA_BENCH_KORVA");
  return given != nullptr && *given != '\0' ? given : kBin + "/korva";
}

bool ready(benchmark::State& state, const XServer& x) {
  if (!x.running() || ::access(probe().c_str(), X_OK) != 0 || !test::have_program("xdotool")) {
    state.SkipWithError("needs Xvfb, xdotool and korva_x11_probe (built with the tests)");
    return false;
  }
  return true;
}

std::string first_line(const test::ProcessOutput& r) { return r.output.substr(0, r.output.find('\n')); }

// The bare SDL program, playing through the same driver and buffer as the card for 16 s: a span of 15 s to
// measure once it has started.
SpawnSetup bare_sound(const std::vector<std::string>& env) {
  SpawnSetup b;
  b.argv = {kBin + "/korva_bare_sound", "16"};
  b.env = env;
  return b;
}

// The whole card as a process of its own, at the window's default scale, ended by a key at its final wait.
void BM_LiveWholeCard(benchmark::State& state) {
  XServer x;
  if (!ready(state, x)) return;
  const std::vector<std::string> env = {x.display_env(), "SDL_AUDIODRIVER=dummy"};
  for (auto _ : state) {
    RunFolder folder;
    TracePipe trace_pipe;
    SpawnSetup s;
    s.argv = {korva_program(), "--trace", trace_pipe.path()};
    s.env = env;
    s.directory = folder.path.string();
    ChildProcess korva(s);
    trace_pipe.let_go();
    const test::ProcessOutput shown = test::run_process({probe(), "first-picture", "korva", "30000"}, env, 60s);
    const Clock::time_point first_picture(std::chrono::nanoseconds(std::atoll(shown.output.c_str())));
    const std::string window = first_line(test::run_process({probe(), "find", "korva", "30000"}, env));

    // The stages are found by the time since the first picture, which comes as the greeting's pause
    // begins, and checked against the trace afterwards.
    auto at = [&](std::chrono::milliseconds t) {
      while (Clock::now() < first_picture + t && korva.running()) std::this_thread::sleep_for(10ms);
      trace_pipe.drain();  // far from full, but never to be
      return Threads::of(korva.pid());
    };
    const Threads started = at(0ms);
    const Threads pause_a = at(700ms);
    const Threads pause_b = at(4500ms);
    // Beside the tune, at the same time (the machine's load changes from minute to minute), a bare SDL
    // program playing through the same driver and buffer, measured over the same span once it has started.
    at(6000ms);
    ChildProcess bare(bare_sound(env));
    const Threads tune_a = at(6500ms);
    const Threads bare_a = Threads::of(bare.pid());
    const Threads tune_b = at(21500ms);
    const Threads bare_b = Threads::of(bare.pid());
    const std::optional<int> bare_status = bare.wait(60s);
    at(25500ms);  // the final wait
    test::run_process({"xdotool", "windowfocus", "--sync", window}, env);
    test::run_process({"xdotool", "key", "space"}, env);
    const std::optional<int> status = korva.wait(30s);
    const double run_s = ms_between(korva.started(), Clock::now()) / 1000;
    if (status != 0) state.SkipWithError("korva did not end cleanly");
    const std::string trace = trace_pipe.drain();
    const double pause_s = seconds_of(trace, "pause\t5"), resume_s = seconds_of(trace, "resume");
    const double on_s = seconds_of(trace, "output\ton"), off_s = seconds_of(trace, "output\toff");
    std::printf("clock: pause %.3f to %.3f s, tone output %.3f to %.3f s\n", pause_s, resume_s, on_s, off_s);
    const double shown_s = ms_between(korva.started(), first_picture) / 1000 - 0.05;  // the clock started before
    if (pause_s > shown_s + 0.7 || resume_s < shown_s + 4.5 || on_s > shown_s + 6.5 || off_s < shown_s + 21.5) {
      state.SkipWithError("the card's stages did not fall where they were looked for");
    }

    const long main_thread = korva.pid();
    state.counters["first_picture_ms"] = ms_between(korva.started(), first_picture);
    state.counters["startup_main_thread_cpu_ms"] =
        started.by_id.count(main_thread) ? started.by_id.at(main_thread).cpu_ms : 0;
    state.counters["startup_cpu_ms"] = started.cpu_ms();
    const Span pause = span(pause_a, pause_b, "greeting's pause");
    const Span music = span(tune_a, tune_b, "tune");
    state.counters["pause_wakes_per_s"] = pause.wakes_per_s;
    state.counters["pause_cpu_percent"] = pause.cpu_percent;
    state.counters["tune_wakes_per_s"] = music.wakes_per_s;
    state.counters["tune_cpu_percent"] = music.cpu_percent;
    state.counters["run_s"] = run_s;
    state.counters["run_cpu_percent"] = 100 * korva.cpu_seconds() / run_s;

    if (bare_status != 0) state.SkipWithError("the bare SDL program failed");
    const double bare_percent = span(bare_a, bare_b, "the bare SDL program, at the same time").cpu_percent;
    state.counters["bare_sound_cpu_percent"] = bare_percent;
    state.counters["tune_per_bare_sound"] = music.cpu_percent / bare_percent;
  }
}
// One run's figures move with the machine's load: three runs, and their middle (the median row).
BENCHMARK(BM_LiveWholeCard)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);

// Two bare SDL programs side by side, each measured over the same span as the tune is: the ratio of two
// identical programs, which shows how far one run's ratio of the tune to the bare program can move with
// the machine alone. Three runs, for their middle.
void BM_BareSoundAgainstItself(benchmark::State& state) {
  const std::vector<std::string> env = {"SDL_AUDIODRIVER=dummy"};
  for (auto _ : state) {
    ChildProcess first(bare_sound(env)), second(bare_sound(env));
    std::this_thread::sleep_for(500ms);
    const Threads first_a = Threads::of(first.pid()), second_a = Threads::of(second.pid());
    std::this_thread::sleep_for(15s);
    const Threads first_b = Threads::of(first.pid()), second_b = Threads::of(second.pid());
    if (first.wait(60s) != 0 || second.wait(60s) != 0) state.SkipWithError("a bare SDL program failed");
    const double one = span(first_a, first_b, "one bare SDL program").cpu_percent;
    const double other = span(second_a, second_b, "the other, at the same time").cpu_percent;
    state.counters["first_cpu_percent"] = one;
    state.counters["second_cpu_percent"] = other;
    state.counters["first_per_second"] = one / other;
  }
}
BENCHMARK(BM_BareSoundAgainstItself)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);

// Start to the first picture on the window at its default scale, over several starts.
void BM_LiveFirstPicture(benchmark::State& state) {
  XServer x;
  if (!ready(state, x)) return;
  const std::vector<std::string> env = {x.display_env(), "SDL_AUDIODRIVER=dummy"};
  std::vector<double> ms;
  for (auto _ : state) {
    RunFolder folder;
    SpawnSetup s;
    s.argv = {kBin + "/korva"};
    s.env = env;
    s.directory = folder.path.string();
    ChildProcess korva(s);
    const test::ProcessOutput shown = test::run_process({probe(), "first-picture", "korva", "30000"}, env, 60s);
    if (shown.status != 0) state.SkipWithError("no picture in the window");
    ms.push_back(
        ms_between(korva.started(), Clock::time_point(std::chrono::nanoseconds(std::atoll(shown.output.c_str())))));
    korva.signal(SIGTERM);
    korva.wait(30s);
  }
  std::sort(ms.begin(), ms.end());
  state.counters["median_ms"] = ms[ms.size() / 2];
  state.counters["least_ms"] = ms.front();
  state.counters["most_ms"] = ms.back();
}
BENCHMARK(BM_LiveFirstPicture)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(9);

// Marks when the tone output switches off for good: the card's final wait follows.
class TuneEnd final : public MachineObserver {
 public:
  void on_event(const Event& e) override {
    if (e.kind == EventKind::Output && !e.on) off.store(true);
  }
  std::atomic<bool> off{false};
};

// The whole card in this process, for the sound device's own figure: the largest lag from a speaker
// event's clock time to the moment its first sample is handed to the device.
void BM_LiveSoundLag(benchmark::State& state) {
  XServer x;
  if (!ready(state, x)) return;
  ::setenv("DISPLAY", x.display().c_str(), 1);
  ::setenv("SDL_AUDIODRIVER", "dummy", 1);
  for (auto _ : state) {
    LiveHost host;
    Platform platform(host, StandardHandles{false, false, [](std::string_view) {}});
    host.attach(platform.machine);
    platform.dos.set_directory(kAssets);
    TuneEnd end;
    platform.machine.add_observer(&end);
    Desktop desktop(host, [](const std::string& line) { std::fprintf(stderr, "korva: %s\n", line.c_str()); });
    desktop.open(DesktopOptions{});
    host.set_screen(&desktop);
    if (MachineObserver* speaker = desktop.speaker()) platform.machine.add_observer(speaker);
    CardRuntime rt(platform);
    host.start();
    std::atomic<bool> ended{false};
    std::thread card([&] {
      run_program(rt, run_card);
      ended.store(true);
      desktop.finished();
    });
    std::thread key([&] {
      while (!end.off.load() && !ended.load()) std::this_thread::sleep_for(50ms);
      std::this_thread::sleep_for(300ms);
      host.keyboard_bytes({0x39, 0xB9});
    });
    desktop.run();
    card.join();
    key.join();
    host.stop();
    state.counters["largest_lag_ms"] = periods_to_seconds(desktop.sound_lag()) * 1000;
    desktop.close();
  }
}
BENCHMARK(BM_LiveSoundLag)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
}  // namespace korva
