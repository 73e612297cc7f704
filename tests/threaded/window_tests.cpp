// korva itself on a virtual X display: the window, its keys and its ways out, looked at from outside.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

#include "platform/png_file.h"
#include "support/harness.h"
#include "support/process.h"

namespace korva::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string kBin = KORVA_BIN_DIR;

std::vector<std::string> read_lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// The trace's lines without their time.
std::vector<std::string> events(const std::string& trace, std::string_view event) {
  std::vector<std::string> out;
  for (const std::string& l : read_lines(trace)) {
    const std::string rest = l.substr(l.find('\t') + 1);
    if (rest.substr(0, rest.find('\t')) == event) out.push_back(rest);
  }
  return out;
}

// Everything written to a descriptor until its other end is closed, or the time-out.
std::string drain(int fd, std::chrono::milliseconds timeout = 10s) {
  std::string out;
  const auto deadline = Clock::now() + timeout;
  char buffer[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd p{fd, POLLIN, 0};
    if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) break;
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

// The first line written to a descriptor, without its line break.
std::string drain_line(int fd, std::chrono::milliseconds timeout = 30s) {
  std::string out;
  const auto deadline = Clock::now() + timeout;
  while (out.find('\n') == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd p{fd, POLLIN, 0};
    if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) break;
    char c[64];
    const ssize_t n = ::read(fd, c, sizeof c);
    if (n <= 0) break;
    out.append(c, static_cast<std::size_t>(n));
  }
  return out.substr(0, out.find('\n'));
}

// The screen as the snapshot shows it, 320 x 200; waits for the file to be written whole.
PngImage screen_png(const std::string& path) {
  PngImage p = read_png_rgb(path);
  for (int i = 0; i < 500 && !p.error.empty(); ++i) {
    std::this_thread::sleep_for(20ms);
    p = read_png_rgb(path);
  }
  EXPECT_EQ(p.error, "");
  if (!p.error.empty()) p.rgb.assign(320 * 200 * 3, 0);
  EXPECT_EQ(p.width, 320);
  EXPECT_EQ(p.height, 200);
  return p;
}

std::array<std::uint8_t, 3> pixel(const PngImage& p, int x, int y) {
  const std::size_t i =
      (static_cast<std::size_t>(y) * static_cast<std::size_t>(p.width) + static_cast<std::size_t>(x)) * 3;
  return {p.rgb[i], p.rgb[i + 1], p.rgb[i + 2]};
}

// The pixels per unit across and down, from a PNG's pHYs chunk; {0, 0} without one.
std::pair<std::uint32_t, std::uint32_t> png_pixels_per_unit(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t at = bytes.find("pHYs");
  if (at == std::string::npos || at + 12 > bytes.size()) return {0, 0};
  auto u32 = [&](std::size_t i) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 3]));
  };
  return {u32(at + 4), u32(at + 8)};
}

// A sanitizer's options as the test has them, with the suppressions for the system libraries that korva's
// window brings in.
std::string sanitizer_options(const char* name, const char* file) {
  const char* own = std::getenv(name);
  std::string options = own != nullptr ? std::string(own) + ":" : std::string();
  return std::string(name) + "=" + options + "suppressions=" + KORVA_SOURCE_DIR + "/tests/sanitizer/" + file;
}

// The processor time a running process has used so far, all its threads together.
double cpu_seconds_of(pid_t pid) {
  double total = 0;
  for (const auto& t : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
    std::ifstream in(t.path() / "schedstat");
    unsigned long long on_cpu_ns = 0;
    if (in >> on_cpu_ns) total += static_cast<double>(on_cpu_ns) / 1e9;
  }
  return total;
}

class Window : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_program("Xvfb") || !have_program("xdotool") || ::access((kBin + "/korva_x11_probe").c_str(), X_OK) != 0) {
      GTEST_SKIP() << "needs Xvfb, xdotool and the X client built with the tests";
    }
    x_ = std::make_unique<XServer>();
    ASSERT_TRUE(x_->running());
    dir.write("screen1.bsv", picture_file(0xB800, 0, pattern_bank(0)));
    dir.write("screen2.bsv", picture_file(0xB800, 0x2000, pattern_bank(1)));
  }

  std::vector<std::string> env() const {
    return {x_->display_env(), "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + dir.file("audio.raw"),
            sanitizer_options("LSAN_OPTIONS", "lsan.supp"), sanitizer_options("TSAN_OPTIONS", "tsan.supp")};
  }

  // korva in the test's directory, its standard output into `out` (a socket: the console).
  std::unique_ptr<ChildProcess> start(std::vector<std::string> args) {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    SpawnSetup s;
    s.argv = {kBin + "/korva", "--trace", "trace.tsv"};
    s.argv.insert(s.argv.end(), args.begin(), args.end());
    s.env = env();
    s.directory = dir.path();
    s.stdout_fd = fds[1];
    auto child = std::make_unique<ChildProcess>(s);
    ::close(fds[1]);
    out_ = fds[0];
    return child;
  }
  ~Window() override {
    if (out_ >= 0) ::close(out_);
  }

  std::string standard_output() { return drain(out_); }

  CommandResult probe(std::vector<std::string> args, std::chrono::milliseconds timeout = 60s) {
    args.insert(args.begin(), kBin + "/korva_x11_probe");
    return run_command(args, {x_->display_env()}, timeout);
  }
  CommandResult xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    return run_command(args, {x_->display_env()});
  }

  // The shown window; the test fails without one.
  std::string window() {
    const CommandResult r = probe({"find", "korva", "60000"});
    EXPECT_EQ(r.status, 0) << "no window called korva";
    return r.output.substr(0, r.output.find('\n'));
  }
  // Waits for the window's first picture; gives the moment it was seen.
  Clock::time_point first_picture() {
    const CommandResult r = probe({"first-picture", "korva", "60000"});
    EXPECT_EQ(r.status, 0) << "no picture in the window";
    return Clock::time_point(std::chrono::nanoseconds(std::atoll(r.output.c_str())));
  }
  void keys(const std::string& w, std::vector<std::string> names) {
    EXPECT_EQ(xdotool({"windowfocus", "--sync", w}).status, 0);
    names.insert(names.begin(), "key");
    EXPECT_EQ(xdotool(names).status, 0);
  }
  // Presses a key every 200 ms until korva ends (keys typed before the closing prompt has emptied the
  // type-ahead queue are discarded); gives its exit status.
  std::optional<int> press_until_it_ends(ChildProcess& korva, const std::string& w, const std::string& key) {
    std::optional<int> status;
    for (int i = 0; i < 150 && !status; ++i) {
      // The window may go between the presses: no complaint about the one that finds it gone.
      xdotool({"windowfocus", "--sync", w});
      xdotool({"key", key});
      status = korva.wait(200ms);
    }
    return status;
  }
  PngImage capture(const std::string& w, const std::string& name = "window.png") {
    EXPECT_EQ(probe({"capture", w, dir.file(name)}).status, 0);
    return read_png_rgb(dir.file(name));
  }
  // A window manager of the least kind, for fullscreen to be asked for and given.
  void start_window_manager() {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    SpawnSetup s;
    s.argv = {kBin + "/korva_x11_probe", "wm"};
    s.env = {x_->display_env()};
    s.stdout_fd = fds[1];
    wm_ = std::make_unique<ChildProcess>(s);
    ::close(fds[1]);
    const std::string said = drain_line(fds[0]);
    ::close(fds[0]);
    ASSERT_EQ(said, "ready");
  }
  bool size_becomes(const std::string& w, std::pair<int, int> size) {
    for (int i = 0; i < 500; ++i) {
      if (size_of(w) == size) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
  std::pair<int, int> size_of(const std::string& w) {
    const CommandResult r = xdotool({"getwindowgeometry", w});
    int width = 0, height = 0;
    const std::size_t at = r.output.find("Geometry: ");
    if (at != std::string::npos) std::sscanf(r.output.c_str() + at, "Geometry: %dx%d", &width, &height);
    return {width, height};
  }

  TempDir dir;
  std::unique_ptr<XServer> x_;
  std::unique_ptr<ChildProcess> wm_;
  int out_ = -1;
};

TEST_F(Window, ShowsTheScreenExactlyAndEndsOnAKey) {
  auto korva = start({"--scale", "5", "--snap", "final:final.png"});
  const std::string w = window();
  const Clock::time_point seen = first_picture();
  std::printf("start to first picture: %.1f ms\n",
              std::chrono::duration<double, std::milli>(seen - korva->started()).count());
  EXPECT_LT(seen - korva->started(), 2s);  // 150 ms on an idle machine; a loaded one may take longer

  // 320 x 240 times 5: each pixel of the screen is a block 5 wide and 6 tall, with nothing smoothed. The
  // picture arrives in two steps (the even rows, then the odd ones): look until the window has both.
  const PngImage snap = screen_png(dir.file("final.png"));
  int wrong = -1;
  for (int i = 0; i < 100 && wrong != 0; ++i) {
    if (i > 0) std::this_thread::sleep_for(50ms);
    const PngImage shot = capture(w);
    ASSERT_EQ(shot.width, 1600);
    ASSERT_EQ(shot.height, 1200);
    wrong = 0;
    for (int y = 0; y < 1200; ++y) {
      for (int x = 0; x < 1600; ++x) wrong += pixel(shot, x, y) != pixel(snap, x / 5, y / 6);
    }
  }
  EXPECT_EQ(wrong, 0);

  keys(w, {"space"});
  EXPECT_EQ(korva->wait(30s), 0);
  EXPECT_EQ(probe({"gone", w, "1000"}).status, 0);
  const std::string trace = dir.file("trace.tsv");
  EXPECT_EQ(events(trace, "key").front(), "key\t39");
  EXPECT_EQ(events(trace, "exit"), std::vector<std::string>{"exit\t0"});
  EXPECT_EQ(standard_output(), "");
}

TEST_F(Window, ResizedItStaysSharpAndLetterboxed) {
  auto korva = start({"--scale", "2", "--snap", "final:final.png"});
  const std::string w = window();
  first_picture();
  ASSERT_EQ(xdotool({"windowsize", "--sync", w, "1000", "900"}).status, 0);
  const PngImage snap = screen_png(dir.file("final.png"));
  // The picture is 1000 x 750 in the middle; the middle of each screen pixel shows its colour unmixed.
  auto matches = [&](const PngImage& shot) {
    if (shot.width != 1000 || shot.height != 900) return false;
    for (int x = 0; x < 1000; x += 7) {
      for (int y : {0, 74, 825, 899}) {
        if (pixel(shot, x, y) != std::array<std::uint8_t, 3>{0, 0, 0}) return false;
      }
    }
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 320; ++x) {
        const int wx = (2 * x + 1) * 1000 / 640, wy = 75 + (2 * y + 1) * 750 / 400;
        if (pixel(shot, wx, wy) != pixel(snap, x, y)) return false;
      }
    }
    return true;
  };
  bool ok = false;
  for (int i = 0; i < 100 && !ok; ++i) {  // the redraw after the resize may still be on its way
    ok = matches(capture(w));
    if (!ok) std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(ok);
  keys(w, {"space"});
  EXPECT_EQ(korva->wait(30s), 0);
}

TEST_F(Window, ItsOwnKeysNeverReachTheCard) {
  start_window_manager();
  auto korva = start({"--scale", "2", "--snap", "final:final.png"});
  const std::string w = window();
  first_picture();
  const std::pair<int, int> windowed = size_of(w);
  EXPECT_EQ(windowed, (std::pair{640, 480}));
  keys(w, {"F11"});
  EXPECT_TRUE(size_becomes(w, {1920, 1440})) << "F11 gives the window the whole screen";
  keys(w, {"F11"});
  EXPECT_TRUE(size_becomes(w, windowed)) << "F11 again gives it back";

  keys(w, {"F12", "F12"});
  std::vector<std::string> saved;
  for (int i = 0; i < 500 && saved.size() < 2; ++i) {
    saved.clear();
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
      const std::string name = e.path().filename().string();
      if (name.rfind("korva-", 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".png")
        saved.push_back(name);
    }
    if (saved.size() < 2) std::this_thread::sleep_for(20ms);
  }
  ASSERT_EQ(saved.size(), 2u) << "each F12 saves a picture of its own";
  const PngImage snap = screen_png(dir.file("final.png"));
  for (const std::string& name : saved) {
    const PngImage shot = screen_png(dir.file(name));
    EXPECT_EQ(shot.rgb, snap.rgb) << name;
    const auto [across, down] = png_pixels_per_unit(dir.file(name));
    EXPECT_NEAR(static_cast<double>(across) / down, 1.2, 1e-3) << name << ": pixels 1.2 times as tall as wide";
  }
  EXPECT_TRUE(korva->running()) << "none of them ended the final wait";

  // Alt reaches the card and ends its wait; the Enter of Alt+Enter does not reach it.
  keys(w, {"alt+Return"});
  EXPECT_EQ(korva->wait(30s), 0);
  const std::vector<std::string> sent = events(dir.file("trace.tsv"), "key");
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.front(), "key\t38");
  for (const char* kept : {"57", "D7", "58", "D8", "1C", "9C"}) {
    EXPECT_EQ(std::count(sent.begin(), sent.end(), std::string("key\t") + kept), 0) << kept;
  }
}

TEST_F(Window, AltEnterTogglesFullscreenWhileThePromptWaits) {
  start_window_manager();
  std::filesystem::remove(dir.file("screen1.bsv"));
  auto korva = start({"--scale", "2"});
  const std::string w = window();
  keys(w, {"alt+Return"});
  EXPECT_TRUE(size_becomes(w, {1920, 1440}));
  keys(w, {"alt+KP_Enter"});
  EXPECT_TRUE(size_becomes(w, {640, 480}));
  EXPECT_TRUE(korva->running()) << "neither answered the prompt";
  EXPECT_EQ(press_until_it_ends(*korva, w, "x"), 0);
  const std::vector<std::string> sent = events(dir.file("trace.tsv"), "key");
  for (const char* kept : {"1C", "9C"}) {
    EXPECT_EQ(std::count(sent.begin(), sent.end(), std::string("key\t") + kept), 0) << kept;
  }
}

TEST_F(Window, StartsInFullscreenWhenAsked) {
  start_window_manager();
  auto korva = start({"--fullscreen"});
  const std::string w = window();
  EXPECT_TRUE(size_becomes(w, {1920, 1440}));
  first_picture();
  keys(w, {"space"});
  EXPECT_EQ(korva->wait(30s), 0);
}

struct WayOut {
  const char* what;
  int signal;  // 0: the window's close button
};

TEST_F(Window, ClosingOrEndingTheProcessEndsAtOnceWithoutAReport) {
  for (const WayOut way : {WayOut{"close button", 0}, WayOut{"SIGTERM", SIGTERM}, WayOut{"SIGHUP", SIGHUP}}) {
    auto korva = start({"--scale", "1"});
    const std::string w = window();
    first_picture();
    const auto t = Clock::now();
    if (way.signal == 0) {
      EXPECT_EQ(probe({"close", w}).status, 0);
    } else {
      korva->signal(way.signal);
    }
    EXPECT_EQ(korva->wait(30s), 0) << way.what;
    std::printf("%s: ended after %.1f ms\n", way.what,
                std::chrono::duration<double, std::milli>(Clock::now() - t).count());
    EXPECT_EQ(standard_output(), "") << way.what << ": no report and no prompt";
    const std::string trace = dir.file("trace.tsv");
    EXPECT_EQ(events(trace, "error"), std::vector<std::string>{}) << way.what;
    EXPECT_EQ(events(trace, "resume"), std::vector<std::string>{}) << way.what << ": the wait did not end normally";
    EXPECT_EQ(read_lines(trace).back().substr(read_lines(trace).back().find('\t')), "\texit\t0") << way.what;
  }
}

TEST_F(Window, InterruptIsCtrlBreakOnTheCardsKeyboard) {
  auto korva = start({"--scale", "1"});
  first_picture();
  korva->signal(SIGINT);
  // During the final wait the Ctrl press ends the wait and the card ends normally.
  EXPECT_EQ(korva->wait(30s), 0);
  const std::string trace = dir.file("trace.tsv");
  EXPECT_EQ(events(trace, "key"),
            (std::vector<std::string>{"key\t1D", "key\tE0", "key\t46", "key\tE0", "key\tC6", "key\t9D"}));
  EXPECT_EQ(events(trace, "error"), std::vector<std::string>{});
  EXPECT_EQ(standard_output(), "");
}

TEST_F(Window, TheClosingPromptTakesItsKeyFromTheWindow) {
  std::filesystem::remove(dir.file("screen1.bsv"));
  auto korva = start({"--scale", "1"});
  const std::string w = window();  // shown in the graphics mode while the report waits for its key
  EXPECT_EQ(press_until_it_ends(*korva, w, "x"), 0);
  EXPECT_EQ(standard_output(),
            "\r\nFile not found in module KORVA    at address 1000:0033\r\n\r\nHit any key to return to system\r\n");
}

TEST_F(Window, WaitingItUsesAlmostNoProcessorTime) {
  auto korva = start({"--scale", "4"});
  const std::string w = window();
  first_picture();
  // The final wait: the card waits for a key, with the clock's standard ticks running.
  std::this_thread::sleep_for(500ms);
  const double before = cpu_seconds_of(korva->pid());
  const auto t = Clock::now();
  std::this_thread::sleep_for(5s);
  const double used = cpu_seconds_of(korva->pid()) - before;
  const double wall = std::chrono::duration<double>(Clock::now() - t).count();
  keys(w, {"space"});
  ASSERT_EQ(korva->wait(30s), 0);
  std::printf("waiting: %.1f ms of processor time in %.3f s (%.3f%%); the whole run %.3f s\n", used * 1e3, wall,
              100 * used / wall, korva->cpu_seconds());
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
  EXPECT_LT(used / wall, 0.10);  // the sanitizers' own work; a wait that spun would take a whole core
#else
  EXPECT_LT(used / wall, 0.02);
#endif
}

// The card's events of one kind, from a headless run in `dir` (where it ends by itself).
std::vector<std::string> headless_events(const TempDir& dir, std::string_view event) {
  SpawnSetup s;
  s.argv = {kBin + "/korva", "--headless", "--trace", "headless.tsv"};
  s.directory = dir.path();
  ChildProcess korva(s);
  korva.wait(120s);
  std::vector<std::string> found = events(dir.file("headless.tsv"), event);
  std::filesystem::remove(dir.file("headless.tsv"));
  return found;
}

// The moment of the first trace line `line` (without its time) at or after `from`; 0 when none.
Periods time_in(const std::vector<std::string>& lines, std::string_view line, Periods from = 0) {
  for (const std::string& l : lines) {
    const std::size_t tab = l.find('\t');
    const Periods t = std::stoull(l.substr(0, tab));
    if (t >= from && std::string_view(l).substr(tab + 1) == line) return t;
  }
  return 0;
}

// The moment of the last key byte at or before `at`, in the trace's lines; 0 when none.
Periods last_key_before(const std::vector<std::string>& lines, Periods at) {
  Periods key = 0;
  for (const std::string& l : lines) {
    const Periods t = std::stoull(l.substr(0, l.find('\t')));
    if (t > at) break;
    if (l.find("\tkey\t") != std::string::npos) key = t;
  }
  return key;
}

TEST_F(Window, ItsWaitsEndOnAKeyPromptly) {
  const std::vector<std::string> pauses = headless_events(dir, "pause");
  const bool pause_of_five = std::find(pauses.begin(), pauses.end(), "pause\t5") != pauses.end();
  auto korva = start({"--scale", "1"});
  const std::string w = window();
  first_picture();
  // A key every 200 ms: one ends the greeting's pause early, the performance takes no notice of the
  // others, and one ends the final wait.
  EXPECT_EQ(press_until_it_ends(*korva, w, "space"), 0);
  const std::vector<std::string> lines = read_lines(dir.file("trace.tsv"));
  std::vector<Periods> waits = {time_in(lines, "pause\t0")};
  if (pause_of_five) waits.insert(waits.begin(), time_in(lines, "pause\t5"));
  for (const Periods began : waits) {
    ASSERT_NE(began, 0u);
    const Periods resumed = time_in(lines, "resume", began);
    ASSERT_NE(resumed, 0u);
    const Periods key = last_key_before(lines, resumed);
    ASSERT_GE(key, began) << "a key ended the wait";
    std::printf("wait from %.3f s: ended %.3f ms after its key\n", periods_to_seconds(began),
                periods_to_seconds(resumed - key) * 1e3);
    EXPECT_LT(resumed - key, seconds_to_periods(0.020));
  }
  if (pause_of_five) {
    EXPECT_LT(time_in(lines, "resume", waits[0]) - waits[0], Periods{90} * 65'536) << "the key cut the pause short";
  }
}

#ifdef KORVA_LIVE_SOUND
bool card_has(const TempDir& dir, std::string_view event) { return !headless_events(dir, event).empty(); }

// The 32-bit float samples that SDL's disk driver wrote.
std::vector<float> disk_samples(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<float> out;
  float f = 0;
  while (in.read(reinterpret_cast<char*>(&f), sizeof f)) out.push_back(f);
  return out;
}

bool any_sound(const std::vector<float>& s, std::size_t from = 0) {
  return std::any_of(s.begin() + static_cast<std::ptrdiff_t>(std::min(from, s.size())), s.end(),
                     [](float x) { return std::fabs(x) > 0.01f; });
}

TEST_F(Window, WithoutASoundDeviceItRunsSilentlyAndSaysSo) {
  for (const bool mute : {false, true}) {
    int err[2];
    ASSERT_EQ(::pipe2(err, O_CLOEXEC), 0);
    SpawnSetup s;
    s.argv = {kBin + "/korva", "--scale", "1"};
    if (mute) s.argv.push_back("--mute");
    for (const std::string& e : env()) {
      if (e.rfind("SDL_AUDIODRIVER=", 0) != 0) s.env.push_back(e);
    }
    s.env.push_back("SDL_AUDIODRIVER=no-such-driver");
    s.directory = dir.path();
    s.stderr_fd = err[1];
    ChildProcess korva(s);
    ::close(err[1]);
    const std::string w = window();
    first_picture();
    keys(w, {"space"});
    EXPECT_EQ(korva.wait(30s), 0);
    const std::string said = drain(err[0]);
    ::close(err[0]);
    if (mute) {
      EXPECT_EQ(said, "") << "--mute asks for no device";
    } else {
      EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
      EXPECT_NE(said.find("runs silently"), std::string::npos) << said;
    }
  }
}

TEST_F(Window, ClosingMidTuneCutsTheSoundAtOnce) {
  if (!card_has(dir, "music")) GTEST_SKIP() << "the card has no tune yet";
  auto korva = start({"--scale", "1"});
  const std::string w = window();
  first_picture();
  keys(w, {"space"});  // ends the greeting's pause
  bool sounding = false;
  for (int i = 0; i < 600 && !sounding; ++i) {
    sounding = any_sound(disk_samples(dir.file("audio.raw")));
    if (!sounding) std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(sounding) << "the tune never played";
  std::this_thread::sleep_for(500ms);  // well inside the tune
  EXPECT_EQ(probe({"close", w}).status, 0);
  EXPECT_EQ(korva->wait(30s), 0);
  EXPECT_EQ(standard_output(), "");
  EXPECT_EQ(events(dir.file("trace.tsv"), "error"), std::vector<std::string>{});
  // Nothing sounds after the close: the last tenth of a second that the device played is silent.
  const std::vector<float> played = disk_samples(dir.file("audio.raw"));
  ASSERT_GT(played.size(), 4'800u);
  EXPECT_FALSE(any_sound(played, played.size() - 4'800));
}
#endif

TEST(NoWindow, TheGraphicsModeIsAnIllegalFunctionCall) {
  TempDir dir;
  dir.write("screen1.bsv", picture_file(0xB800, 0, pattern_bank(0)));
  dir.write("screen2.bsv", picture_file(0xB800, 0x2000, pattern_bank(1)));
  const CommandResult r = [&] {
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    SpawnSetup s;
    s.argv = {kBin + "/korva", "--mute"};
    s.unset_env = {"DISPLAY", "WAYLAND_DISPLAY"};
    s.env = {"SDL_VIDEODRIVER=x11"};
    s.directory = dir.path();
    s.stdout_fd = fds[1];
    s.stderr_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ChildProcess korva(s);
    ::close(fds[1]);
    ::close(s.stderr_fd);
    CommandResult out;
    out.output = drain(fds[0], 30s);
    ::close(fds[0]);
    out.status = korva.wait(30s).value_or(-1);
    return out;
  }();
  EXPECT_EQ(r.status, 0);
  // Standard output is a pipe (redirected): the report, and no prompt.
  EXPECT_EQ(r.output, "\r\nIllegal function call in module KORVA    at address 1000:0012\r\n");
}

TEST(NoWindow, NorATerminalTheClosingPromptEndsAtOnce) {
  TempDir dir;
  int out[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, out), 0);
  SpawnSetup s;
  s.argv = {kBin + "/korva", "--mute"};
  s.unset_env = {"DISPLAY", "WAYLAND_DISPLAY"};
  s.env = {"SDL_VIDEODRIVER=x11"};
  s.directory = dir.path();
  s.stdout_fd = out[1];  // a socket: the console, so the prompt is written; standard input is /dev/null
  s.stderr_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  ChildProcess korva(s);
  ::close(out[1]);
  ::close(s.stderr_fd);
  const std::string said = drain(out[0], 30s);
  ::close(out[0]);
  EXPECT_EQ(korva.wait(30s), 0);
  EXPECT_EQ(said,
            "\r\nIllegal function call in module KORVA    at address 1000:0012\r\n\r\nHit any key to return to "
            "system\r\n");
}

TEST(NoWindow, TheClosingPromptTakesItsKeyFromTheTerminal) {
  TempDir dir;
  int master = -1, slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  SpawnSetup s;
  s.argv = {kBin + "/korva", "--mute"};
  s.unset_env = {"DISPLAY", "WAYLAND_DISPLAY"};
  s.env = {"SDL_VIDEODRIVER=x11"};
  s.directory = dir.path();
  s.stdin_fd = slave;
  s.stdout_fd = slave;
  s.stderr_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  s.terminal = true;
  ChildProcess korva(s);
  ::close(slave);
  ::close(s.stderr_fd);
  std::string out;
  std::optional<int> status;
  for (int i = 0; i < 150 && !status; ++i) {
    out += drain(master, 100ms);
    if (out.find("Hit any key") != std::string::npos) {
      const char key = 'x';
      EXPECT_EQ(::write(master, &key, 1), 1);
    }
    status = korva.wait(100ms);
  }
  out += drain(master, 100ms);
  ::close(master);
  EXPECT_EQ(status, 0);
  EXPECT_NE(out.find("Illegal function call in module KORVA    at address 1000:0012"), std::string::npos) << out;
  EXPECT_NE(out.find("Hit any key to return to system"), std::string::npos) << out;
}

}  // namespace
}  // namespace korva::test
