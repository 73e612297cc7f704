// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// korva itself on a virtual X display, looked at from outside: a fixture that starts an X server and korva
// in a directory of its own, and the helpers that read what it leaves behind.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "capture/png_file.h"
#include "platform/timer.h"
#include "support/build_tree.h"
#include "support/harness.h"
#include "support/process.h"

namespace korva::test {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

inline const std::string kBin = KORVA_BIN_DIR;

inline std::vector<std::string> read_lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// The trace's lines without their time.
inline std::vector<std::string> events(const std::string& trace, std::string_view event) {
  std::vector<std::string> out;
  for (const std::string& l : read_lines(trace)) {
    const std::string rest = l.substr(l.find('\t') + 1);
    if (rest.substr(0, rest.find('\t')) == event) out.push_back(rest);
  }
  return out;
}

// Everything written to a descriptor until its other end is closed, or the time-out.
inline std::string drain(int fd, std::chrono::milliseconds timeout = 10s) {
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
inline std::string drain_line(int fd, std::chrono::milliseconds timeout = 30s) {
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
inline PngImage screen_png(const std::string& path) {
  PngImage p = read_png_rgb(path);
  // Up to a minute: the final stage begins after the tune, some 20 s after the greeting.
  for (int i = 0; i < 3000 && !p.error.empty(); ++i) {
    std::this_thread::sleep_for(20ms);
    p = read_png_rgb(path);
  }
  EXPECT_EQ(p.error, "");
  if (!p.error.empty()) p.rgb.assign(320 * 200 * 3, 0);
  EXPECT_EQ(p.width, 320);
  EXPECT_EQ(p.height, 200);
  return p;
}

inline std::array<std::uint8_t, 3> pixel(const PngImage& p, int x, int y) {
  const std::size_t i =
      (static_cast<std::size_t>(y) * static_cast<std::size_t>(p.width) + static_cast<std::size_t>(x)) * 3;
  return {p.rgb[i], p.rgb[i + 1], p.rgb[i + 2]};
}

// The pixels per unit across and down, from a PNG's pHYs chunk; {0, 0} without one.
inline std::pair<std::uint32_t, std::uint32_t> png_pixels_per_unit(const std::string& path) {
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
inline std::string sanitizer_options(const char* name, const char* file) {
  const char* own = std::getenv(name);
  std::string options = own != nullptr ? std::string(own) + ":" : std::string();
  // The count of suppressed reports would be written to the standard error that the tests read.
  return std::string(name) + "=" + options + "print_suppressions=0:suppressions=" + KORVA_SOURCE_DIR +
         "/tests/sanitizer/" + file;
}

// The processor time a running process has used so far, all its threads together.
inline double cpu_seconds_of(pid_t pid) {
  double total = 0;
  for (const auto& t : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
    std::ifstream in(t.path() / "schedstat");
    unsigned long long on_cpu_ns = 0;
    if (in >> on_cpu_ns) total += static_cast<double>(on_cpu_ns) / 1e9;
  }
  return total;
}

// The card's events of one kind, from a headless run in `dir` (where it ends by itself).
inline std::vector<std::string> headless_events(const TempDir& dir, std::string_view event) {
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
inline Periods time_in(const std::vector<std::string>& lines, std::string_view line, Periods from = 0) {
  for (const std::string& l : lines) {
    const std::size_t tab = l.find('\t');
    const Periods t = std::stoull(l.substr(0, tab));
    if (t >= from && std::string_view(l).substr(tab + 1) == line) return t;
  }
  return 0;
}

// The moment of the last key byte at or before `at`, in the trace's lines; 0 when none.
inline Periods last_key_before(const std::vector<std::string>& lines, Periods at) {
  Periods key = 0;
  for (const std::string& l : lines) {
    const Periods t = std::stoull(l.substr(0, l.find('\t')));
    if (t > at) break;
    if (l.find("\tkey\t") != std::string::npos) key = t;
  }
  return key;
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

  ProcessOutput probe(std::vector<std::string> args, std::chrono::milliseconds timeout = 60s) {
    args.insert(args.begin(), kBin + "/korva_x11_probe");
    return run_process(args, {x_->display_env()}, timeout);
  }
  ProcessOutput xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    return run_process(args, {x_->display_env()});
  }

  // The shown window; the test fails without one.
  std::string window() {
    const ProcessOutput r = probe({"find", "korva", "60000"});
    EXPECT_EQ(r.status, 0) << "no window called korva";
    return r.output.substr(0, r.output.find('\n'));
  }
  // Waits for the window's first picture; gives the moment it was seen.
  Clock::time_point first_picture() {
    const ProcessOutput r = probe({"first-picture", "korva", "60000"});
    EXPECT_EQ(r.status, 0) << "no picture in the window";
    return Clock::time_point(std::chrono::nanoseconds(std::atoll(r.output.c_str())));
  }
  void keys(const std::string& w, std::vector<std::string> names) {
    EXPECT_EQ(xdotool({"windowfocus", "--sync", w}).status, 0);
    names.insert(names.begin(), "key");
    EXPECT_EQ(xdotool(names).status, 0);
  }
  // A key while the greeting pauses, so that the tune begins at once and the final wait comes sooner.
  void cut_the_greeting_short(const std::string& w) { keys(w, {"space"}); }
  // Presses a key every 200 ms until korva ends (keys typed before the closing prompt has emptied the
  // type-ahead queue are discarded); gives its exit status.
  std::optional<int> press_until_it_ends(ChildProcess& korva, const std::string& w, const std::string& key) {
    std::optional<int> status;
    for (int i = 0; i < 300 && !status; ++i) {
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
    const ProcessOutput r = xdotool({"getwindowgeometry", w});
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

}  // namespace korva::test
