// SPDX-License-Identifier: GPL-2.0-or-later
// korva itself on a virtual X display: its waits and its ways out, and the card without a window.

#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <termios.h>

#include <cmath>

#include "support/live_window.h"

namespace korva::test {
namespace {

struct WayOut {
  const char* what;
  int signal;  // 0: the window's close button
  int status;  // the shell's 128 + N after a signal
};

TEST_F(Window, ClosingOrEndingTheProcessEndsAtOnceWithoutAReport) {
  for (const WayOut way :
       {WayOut{"close button", 0, 0}, WayOut{"SIGTERM", SIGTERM, 143}, WayOut{"SIGHUP", SIGHUP, 129}}) {
    auto korva = start({"--scale", "1"});
    const std::string w = window();
    first_picture();
    const auto t = Clock::now();
    if (way.signal == 0) {
      EXPECT_EQ(probe({"close", w}).status, 0);
    } else {
      korva->signal(way.signal);
    }
    EXPECT_EQ(korva->wait(30s), way.status) << way.what;
    std::printf("%s: ended after %.1f ms\n", way.what,
                std::chrono::duration<double, std::milli>(Clock::now() - t).count());
    EXPECT_EQ(standard_output(), "") << way.what << ": no report and no prompt";
    const std::string trace = dir.file("trace.tsv");
    EXPECT_EQ(events(trace, "error"), std::vector<std::string>{}) << way.what;
    EXPECT_EQ(events(trace, "resume"), std::vector<std::string>{}) << way.what << ": the wait did not end normally";
    EXPECT_EQ(read_lines(trace).back().substr(read_lines(trace).back().find('\t')), "\texit\t0") << way.what;
  }
}

TEST_F(Window, ClosingEndsWithStatusZeroWithoutTheTestsSuppressions) {
  // As a person runs it: no sanitizer options of the tests' own (in a sanitizer build the leaks of the
  // system's libraries would otherwise turn the status into 1).
  SpawnSetup s;
  s.argv = {kBin + "/korva", "--scale", "1"};
  for (const std::string& e : env()) {
    if (e.rfind("LSAN_OPTIONS=", 0) != 0) s.env.push_back(e);
  }
  s.unset_env = {"LSAN_OPTIONS", "ASAN_OPTIONS"};
  s.directory = dir.path();
  ChildProcess korva(s);
  const std::string w = window();
  first_picture();
  EXPECT_EQ(probe({"close", w}).status, 0);
  EXPECT_EQ(korva.wait(30s), 0);
}

TEST_F(Window, InterruptIsCtrlBreakOnTheCardsKeyboard) {
  auto korva = start({"--scale", "1"});
  const std::string w = window();
  first_picture();
  korva->signal(SIGINT);
  // During the greeting's pause the Ctrl press ends the pause, and the first music string acts on the
  // break: "*Break*", then the closing prompt, answered from the window.
  EXPECT_EQ(press_until_it_ends(*korva, w, "x"), 0);
  const std::string trace = dir.file("trace.tsv");
  const std::vector<std::string> sent = events(trace, "key");
  ASSERT_GE(sent.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(sent.begin(), sent.begin() + 6),
            (std::vector<std::string>{"key\t1D", "key\tE0", "key\t46", "key\tE0", "key\tC6", "key\t9D"}));
  EXPECT_EQ(events(trace, "error"), std::vector<std::string>{"error\t800D"});
  EXPECT_EQ(events(trace, "music"), std::vector<std::string>{"music\t1"});
  EXPECT_EQ(standard_output(), "*Break*\r\nHit any key to return to system\r\n");
}

TEST_F(Window, TheClosingPromptTakesItsKeyFromTheWindow) {
  std::filesystem::remove(dir.file("screen1.bsv"));
  auto korva = start({"--scale", "1"});
  const std::string w = window();  // shown in the graphics mode while the report waits for its key
  EXPECT_EQ(press_until_it_ends(*korva, w, "x"), 0);
  EXPECT_EQ(standard_output(),
            "\r\nFile not found in module KORVA    at address 1000:0033\r\n\r\nHit any key to return to system\r\n");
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
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    EXPECT_LT(resumed - key, seconds_to_periods(0.100));  // the sanitizers slow every thread down
#else
    EXPECT_LT(resumed - key, seconds_to_periods(0.020));
#endif
  }
  if (pause_of_five) {
    EXPECT_LT(time_in(lines, "resume", waits[0]) - waits[0], Periods{90} * 65'536) << "the key cut the pause short";
  }
}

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
    EXPECT_EQ(press_until_it_ends(korva, w, "space"), 0);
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
  const std::size_t before_close = disk_samples(dir.file("audio.raw")).size();
  EXPECT_EQ(probe({"close", w}).status, 0);
  EXPECT_EQ(korva->wait(30s), 0);
  EXPECT_EQ(standard_output(), "");
  EXPECT_EQ(events(dir.file("trace.tsv"), "error"), std::vector<std::string>{});
  // Nothing sounds once the close has been seen: what the device played from 50 ms after it is silent. The
  // close is counted from before the probe that sends it starts, which the sanitizers slow down too.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
  const std::size_t allowance = 24'000;
#else
  const std::size_t allowance = 2'400;
#endif
  const std::vector<float> played = disk_samples(dir.file("audio.raw"));
  ASSERT_GT(played.size(), before_close);
  EXPECT_FALSE(any_sound(played, std::min(played.size(), before_close + allowance)));
}

TEST(NoWindow, TheGraphicsModeIsAnIllegalFunctionCall) {
  TempDir dir;
  dir.write("screen1.bsv", picture_file(0xB800, 0, pattern_bank(0)));
  dir.write("screen2.bsv", picture_file(0xB800, 0x2000, pattern_bank(1)));
  const ProcessOutput r = [&] {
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
    ProcessOutput out;
    out.output = drain(fds[0], 30s);
    ::close(fds[0]);
    out.status = korva.wait(30s).value_or(-1);
    return out;
  }();
  EXPECT_EQ(r.status, 0);
  // Standard output is a pipe (redirected): the report, and no prompt.
  EXPECT_EQ(r.output, "\r\nIllegal function call in module KORVA    at address 1000:0012\r\n");
}

TEST(NoWindow, WithoutADisplayNoWindowOpensWhereSDLWouldDrawUnseen) {
  TempDir dir;
  dir.write("screen1.bsv", picture_file(0xB800, 0, pattern_bank(0)));
  dir.write("screen2.bsv", picture_file(0xB800, 0x2000, pattern_bank(1)));
  int out[2], err[2];
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(err, O_CLOEXEC), 0);
  SpawnSetup s;
  s.argv = {kBin + "/korva", "--mute"};
  // Nothing names a display or a driver: SDL would fall back to one that shows nothing.
  s.unset_env = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
  s.env = {sanitizer_options("LSAN_OPTIONS", "lsan.supp")};
  s.directory = dir.path();
  s.stdout_fd = out[1];
  s.stderr_fd = err[1];
  ChildProcess korva(s);
  ::close(out[1]);
  ::close(err[1]);
  const std::string said = drain(out[0], 30s);
  const std::string remarked = drain(err[0], 5s);
  ::close(out[0]);
  ::close(err[0]);
  EXPECT_EQ(korva.wait(30s), 0);
  EXPECT_EQ(said, "\r\nIllegal function call in module KORVA    at address 1000:0012\r\n");
  EXPECT_NE(remarked.find("korva: no window: there is no display"), std::string::npos) << remarked;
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

// The terminal's ECHO and ICANON flags, as `fd` (its slave side) has them now.
tcflag_t echo_and_lines(int fd) {
  termios now{};
  EXPECT_EQ(::tcgetattr(fd, &now), 0);
  return now.c_lflag & (ECHO | ICANON);
}

// Whether the terminal's flags come to `want` within a few seconds.
bool comes_to(int fd, tcflag_t want) {
  for (int i = 0; i < 100 && echo_and_lines(fd) != want; ++i) std::this_thread::sleep_for(50ms);
  return echo_and_lines(fd) == want;
}

// korva without a window on a terminal of its own: a pseudo-terminal, with korva leading its session.
struct OnATerminal {
  OnATerminal() {
    EXPECT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(::tcgetattr(slave, &before), 0);
    SpawnSetup s;
    s.argv = {kBin + "/korva", "--mute"};
    s.unset_env = {"DISPLAY", "WAYLAND_DISPLAY"};
    s.env = {"SDL_VIDEODRIVER=x11", sanitizer_options("LSAN_OPTIONS", "lsan.supp")};
    s.directory = dir.path();
    s.stdin_fd = slave;
    s.stdout_fd = slave;
    s.stderr_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    s.terminal = true;
    korva.emplace(s);
    ::close(s.stderr_fd);
  }
  ~OnATerminal() {
    korva.reset();  // killed if still running, before its terminal goes
    ::close(slave);
    ::close(master);
  }
  OnATerminal(const OnATerminal&) = delete;
  OnATerminal& operator=(const OnATerminal&) = delete;

  // Whether the closing prompt has shown within 30 s (`out` holds what did).
  bool shows_the_prompt() {
    for (int i = 0; i < 300 && out.find("Hit any key") == std::string::npos; ++i) out += drain(master, 100ms);
    return out.find("Hit any key") != std::string::npos;
  }

  TempDir dir;
  int master = -1, slave = -1;
  termios before{};  // the terminal's settings before korva ran
  std::optional<ChildProcess> korva;
  std::string out;
};

TEST(NoWindow, TheClosingPromptTakesItsKeyFromTheTerminal) {
  OnATerminal t;
  ASSERT_TRUE(t.shows_the_prompt()) << t.out;
  // A key each tenth of a second: the prompt passes over those that come in its short delay.
  std::optional<int> status;
  for (int i = 0; i < 150 && !status; ++i) {
    EXPECT_EQ(::write(t.master, "x", 1), 1);
    status = t.korva->wait(100ms);
  }
  EXPECT_EQ(status, 0);
  t.out += drain(t.master, 100ms);
  EXPECT_NE(t.out.find("Illegal function call in module KORVA    at address 1000:0012"), std::string::npos) << t.out;
  EXPECT_NE(t.out.find("Hit any key to return to system"), std::string::npos) << t.out;
}

TEST(NoWindow, EverySignalThatEndsItAtTheTerminalsPromptGivesTheTerminalBack) {
  const rlimit no_core{0, 0};  // SIGQUIT's own end would leave a core file
  ASSERT_EQ(::setrlimit(RLIMIT_CORE, &no_core), 0);
  struct Case {
    const char* what;
    const char* typed;  // at the prompt, as the terminal's own keys
    int signal;         // else sent
    int status;
  };
  for (const Case c : {Case{"Ctrl+\\", "\x1c", 0, 128 + SIGQUIT}, Case{"SIGQUIT", "", SIGQUIT, 128 + SIGQUIT},
                       Case{"SIGUSR2", "", SIGUSR2, 128 + SIGUSR2}, Case{"SIGTERM", "", SIGTERM, 143},
                       Case{"SIGHUP", "", SIGHUP, 129}}) {
    SCOPED_TRACE(c.what);
    OnATerminal t;
    ASSERT_TRUE(t.shows_the_prompt()) << t.out;
    std::this_thread::sleep_for(100ms);  // the prompt's short delay, then its wait for a key without echo
    termios during{};
    ASSERT_EQ(::tcgetattr(t.slave, &during), 0);
    EXPECT_EQ(during.c_lflag & ECHO, 0u) << "the prompt reads its key without echo";
    if (c.signal != 0) {
      t.korva->signal(c.signal);
    } else {
      EXPECT_EQ(::write(t.master, c.typed, 1), 1);
    }
    EXPECT_EQ(t.korva->wait(30s), c.status);
    termios after{};
    ASSERT_EQ(::tcgetattr(t.slave, &after), 0);
    EXPECT_EQ(after.c_lflag, t.before.c_lflag) << "echo and line editing are back";
  }
}

TEST(NoWindow, StoppedAtThePromptTheShellHasTheTerminalAndContinuedThePromptReadsAgain) {
  if (!have_program("dash")) GTEST_SKIP() << "needs dash, a shell with job control";
  struct Case {
    const char* job;
    const char* command;  // korva's path follows
    bool stops;
  };
  const Case cases[] = {
      {"the card", "exec", true},
      // A parent without job control hands Ctrl+Z over ignored: no one could continue a stopped card.
      {"the card with Ctrl+Z ignored", "trap '' TSTP; exec", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.job);
    TempDir dir;
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    // A shell with job control on the terminal, as a user has, which runs the card as its job: its stop
    // and its return are the shell's Ctrl+Z and fg.
    SpawnSetup s;
    s.argv = {"dash", "-i"};
    s.unset_env = {"DISPLAY", "WAYLAND_DISPLAY", "ENV"};
    s.env = {"SDL_VIDEODRIVER=x11", "PS1=shell> ", sanitizer_options("LSAN_OPTIONS", "lsan.supp")};
    s.directory = dir.path();
    s.stdin_fd = slave;
    s.stdout_fd = slave;
    s.stderr_fd = slave;
    s.terminal = true;
    ChildProcess shell(s);
    std::string out;
    const auto shows = [&](const std::string& what, std::size_t from) {
      for (int i = 0; i < 300 && out.find(what, from) == std::string::npos; ++i) out += drain(master, 100ms);
      return out.find(what, from) != std::string::npos;
    };
    const auto type = [&](const std::string& keys) {
      EXPECT_EQ(::write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    };
    ASSERT_TRUE(shows("shell> ", 0)) << out;
    type(std::string("(") + c.command + " '" + kBin + "/korva' --mute)\n");
    ASSERT_TRUE(shows("Hit any key", 0)) << out;
    EXPECT_TRUE(comes_to(slave, 0)) << "the prompt reads its key without echo";

    const std::size_t before_stop = out.size();
    type("\x1a");
    if (c.stops) {
      ASSERT_TRUE(shows("Stopped", before_stop)) << out;
      EXPECT_EQ(echo_and_lines(slave), static_cast<tcflag_t>(ECHO | ICANON)) << "the shell reads lines with echo";
      type("fg\n");
      EXPECT_TRUE(comes_to(slave, 0)) << "the prompt reads without echo again";
    } else {
      std::this_thread::sleep_for(300ms);
      out += drain(master, 100ms);
      EXPECT_EQ(out.find("Stopped", before_stop), std::string::npos) << out;
      EXPECT_EQ(echo_and_lines(slave), 0u) << "the prompt still reads without echo";
    }
    // The prompt throws away what was typed within its short delay, which the stop and fg may not have
    // outlasted, and nothing shows when it reads: a key again until the card has ended, then the shell's line
    // cleared of any typed after.
    const std::size_t before_key = out.size();
    const auto answered = [&] {
      type("x");
      for (int i = 0; i < 5 && out.find("shell> ", before_key) == std::string::npos; ++i) out += drain(master, 100ms);
      return out.find("shell> ", before_key) != std::string::npos;
    };
    bool back = false;
    for (int i = 0; i < 60 && !back; ++i) back = answered();
    EXPECT_TRUE(back) << out;
    type("\x15");
    type("exit 0\n");
    EXPECT_EQ(shell.wait(30s), 0);
    ::close(slave);
    ::close(master);
  }
}

TEST(NoWindow, CtrlZWhereNoShellCouldContinueItLeavesThePromptAsItWas) {
  // The card leads a session of its own on the terminal: nothing controls its jobs, and the system
  // throws a stop away.
  OnATerminal t;
  ASSERT_TRUE(t.shows_the_prompt()) << t.out;
  EXPECT_TRUE(comes_to(t.slave, 0));
  EXPECT_EQ(::write(t.master, "\x1a", 1), 1);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(echo_and_lines(t.slave), 0u) << "the prompt still reads without echo";
  EXPECT_EQ(::write(t.master, "x", 1), 1);
  EXPECT_EQ(t.korva->wait(30s), 0);
}

}  // namespace
}  // namespace korva::test
