// SPDX-License-Identifier: GPL-2.0-or-later
// korva --terminal on a pseudo-terminal, its output read by a terminal emulator's own parser (libvterm):
// what its cells show, the keys as a terminal sends them, and the terminal as it was after every way out.
// And the pictures of the sixel and kitty modes, decoded.

#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <termios.h>
#include <vterm.h>

#include <cstring>
#include <functional>
#include <map>

#include "hosts/live/terminal_output.h"
#include "hosts/terminal/terminal_display.h"
#include "hosts/terminal/terminal_picture.h"
#include "support/build_tree.h"
#include "support/live_window.h"

namespace korva::test {
namespace {

constexpr int kRows = 40;
constexpr int kColumns = 100;

// A terminal: the pseudo-terminal's far side fed to libvterm, which answers as a terminal does.
class EmulatedTerminal {
 public:
  EmulatedTerminal() {
    const winsize size{kRows, kColumns, 0, 0};
    EXPECT_EQ(::openpty(&master, &slave, nullptr, nullptr, &size), 0);
    ::fcntl(master, F_SETFD, FD_CLOEXEC);  // korva's terminal is gone once the test closes it
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    EXPECT_EQ(::tcgetattr(slave, &before), 0);
    vt_ = vterm_new(kRows, kColumns);
    vterm_set_utf8(vt_, 1);
    vterm_output_set_callback(
        vt_, [](const char* s, size_t n, void* self) { ::write(static_cast<EmulatedTerminal*>(self)->master, s, n); },
        this);
    screen_ = vterm_obtain_screen(vt_);
    callbacks_.settermprop = [](VTermProp prop, VTermValue* value, void* self) {
      auto* t = static_cast<EmulatedTerminal*>(self);
      if (prop == VTERM_PROP_ALTSCREEN) t->alternate_screen = value->boolean != 0;
      if (prop == VTERM_PROP_CURSORVISIBLE) t->cursor_visible = value->boolean != 0;
      return 1;
    };
    vterm_screen_set_callbacks(screen_, &callbacks_, this);
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_reset(screen_, 1);
  }
  ~EmulatedTerminal() {
    korva.reset();  // killed if still running, before its terminal goes
    vterm_free(vt_);
    if (slave >= 0) ::close(slave);
    if (master >= 0) ::close(master);
  }
  EmulatedTerminal(const EmulatedTerminal&) = delete;
  EmulatedTerminal& operator=(const EmulatedTerminal&) = delete;

  // korva --terminal in `dir`, with its trace.
  void start(std::vector<std::string> args, const std::string& dir, const std::string& shell_command = "") {
    SpawnSetup s;
    s.argv = {kBin + "/korva", "--terminal", "--mute", "--trace", "trace.tsv"};
    s.argv.insert(s.argv.end(), args.begin(), args.end());
    if (!shell_command.empty()) s.argv = {"dash", "-i"};
    s.unset_env = {"DISPLAY", "WAYLAND_DISPLAY", "SSH_CONNECTION", "SSH_TTY", "ENV"};
    s.env = {"COLORTERM=truecolor", "TERM=xterm-256color", "PS1=shell> ",
             sanitizer_options("LSAN_OPTIONS", "lsan.supp"), sanitizer_options("TSAN_OPTIONS", "tsan.supp")};
    s.directory = dir;
    s.stdin_fd = slave;
    s.stdout_fd = slave;
    // A shell writes its prompt to standard error.
    s.stderr_fd = shell_command.empty() ? ::open("/dev/null", O_WRONLY | O_CLOEXEC) : ::dup(slave);
    s.terminal = true;
    korva.emplace(s);
    ::close(s.stderr_fd);
  }

  // Reads what the program writes for `time`, or until `done`.
  bool pump(std::chrono::milliseconds time, const std::function<bool()>& done = {}) {
    const auto until = Clock::now() + time;
    while (Clock::now() < until) {
      if (done && done()) return true;
      pollfd p{master, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      char buffer[65536];
      const ssize_t n = ::read(master, buffer, sizeof buffer);
      if (n <= 0) {
        std::this_thread::sleep_for(20ms);
        continue;
      }
      if (!first_output) first_output = Clock::now();
      output.append(buffer, static_cast<std::size_t>(n));
      vterm_input_write(vt_, buffer, static_cast<std::size_t>(n));
    }
    return done && done();
  }
  // The terminal's window made another size: its cells, and what the system tells the program.
  void resize(int rows, int columns) {
    vterm_set_size(vt_, rows, columns);
    const winsize size{static_cast<unsigned short>(rows), static_cast<unsigned short>(columns), 0, 0};
    EXPECT_EQ(::ioctl(master, TIOCSWINSZ, &size), 0);
  }
  void type(const std::string& keys) {
    EXPECT_EQ(::write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }
  // Types `key` every 200 ms until korva has ended; its status.
  std::optional<int> type_until_it_ends(const std::string& key) {
    for (int i = 0; i < 600; ++i) {
      pump(100ms);
      if (const auto status = korva->wait(100ms)) {
        pump(100ms);
        return status;
      }
      type(key);
    }
    return std::nullopt;
  }

  struct Cell {
    std::uint32_t character = 0;
    Rgb fg, bg;
  };
  Cell cell(int row, int column) {
    VTermScreenCell c{};
    vterm_screen_get_cell(screen_, VTermPos{row, column}, &c);
    vterm_screen_convert_color_to_rgb(screen_, &c.fg);
    vterm_screen_convert_color_to_rgb(screen_, &c.bg);
    return {c.chars[0], Rgb{c.fg.rgb.red, c.fg.rgb.green, c.fg.rgb.blue},
            Rgb{c.bg.rgb.red, c.bg.rgb.green, c.bg.rgb.blue}};
  }
  std::string text(int row) {
    std::string out;
    for (int c = 0; c < kColumns; ++c) {
      const std::uint32_t ch = cell(row, c).character;
      out += ch > 0 && ch < 0x80 ? static_cast<char>(ch) : ' ';
    }
    return out;
  }

  // The terminal as it was before korva ran: the normal screen, the cursor shown, the same settings.
  void expect_given_back(const std::string& what) {
    EXPECT_FALSE(alternate_screen) << what;
    EXPECT_TRUE(cursor_visible) << what;
    termios after{};
    ASSERT_EQ(::tcgetattr(slave, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag) << what;
    EXPECT_EQ(after.c_iflag, before.c_iflag) << what;
    VTermValue bg{};
    vterm_state_get_penattr(vterm_obtain_state(vt_), VTERM_ATTR_BACKGROUND, &bg);
    EXPECT_TRUE(VTERM_COLOR_IS_DEFAULT_BG(&bg.color)) << what << ": the colours are reset";
  }

  int master = -1, slave = -1;
  termios before{};
  std::optional<ChildProcess> korva;
  std::string output;
  std::optional<Clock::time_point> first_output;
  bool alternate_screen = false;
  bool cursor_visible = true;

 private:
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  VTermScreenCallbacks callbacks_{};
};

bool in_trace(const TempDir& dir, std::string_view event) { return !events(dir.file("trace.tsv"), event).empty(); }

class Terminal : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.write("screen1.bsv", picture_file(0xB800, 0, pattern_bank(0)));
    dir.write("screen2.bsv", picture_file(0xB800, 0x2000, pattern_bank(1)));
  }
  // korva started from a shell with job control, at its pause, then stopped (Ctrl+Z); `before_stop`: what
  // the terminal had read before the stop.
  void start_from_shell_and_stop(EmulatedTerminal& t, std::size_t& before_stop) {
    t.start({}, dir.path(), "shell");
    ASSERT_TRUE(t.pump(10s, [&] { return t.output.find("shell> ") != std::string::npos; }));
    t.type("'" + kBin + "/korva' --terminal --terminal-mode symbols --mute --trace trace.tsv\n");
    ASSERT_TRUE(t.pump(30s, [&] { return in_trace(dir, "pause"); }));
    t.pump(300ms);
    ASSERT_TRUE(t.alternate_screen);
    before_stop = t.output.size();
    t.type("\x1a");
    ASSERT_TRUE(t.pump(10s, [&] { return t.output.find("shell> ", before_stop) != std::string::npos; }));
    t.pump(100ms);
  }
  TempDir dir;
};

TEST_F(Terminal, ItsCellsShowTheCardsScreenAndItsKeysReachTheCard) {
  EmulatedTerminal t;
  t.start({"--terminal-mode", "symbols", "--snap", "performance:pause.png", "--dir", KORVA_ASSETS_DIR}, dir.path());
  ASSERT_TRUE(t.pump(30s, [&] { return in_trace(dir, "pause"); })) << "the card never paused";
  t.pump(400ms);  // the last picture drawn
  EXPECT_TRUE(t.alternate_screen);
  EXPECT_FALSE(t.cursor_visible);
  ASSERT_TRUE(t.first_output);
  std::printf("first picture %.1f ms after the start\n",
              std::chrono::duration<double, std::milli>(*t.first_output - t.korva->started()).count());
  // Waiting in the pause costs nothing.
  const double cpu_before = cpu_seconds_of(t.korva->pid());
  t.pump(2s);
  const double cpu_share = (cpu_seconds_of(t.korva->pid()) - cpu_before) / 2;
  std::printf("processor time in the pause: %.3f %% of a core\n", cpu_share * 100);
  EXPECT_LT(cpu_share, 0.02);
  std::vector<EmulatedTerminal::Cell> cells;
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kColumns; ++c) cells.push_back(t.cell(r, c));
  }

  // Keys as a terminal sends them: each is pressed and released, its modifiers around it.
  struct Key {
    const char* typed;
    std::vector<std::string> bytes;
  };
  const Key keys[] = {
      {"\x1b[A", {"E0", "48", "E0", "C8"}},                 // Up (ends the pause)
      {"\x1b[1;5C", {"1D", "E0", "4D", "E0", "CD", "9D"}},  // Ctrl+Right
      {"\x1bOP", {"3B", "BB"}},                             // F1
      {"\x1b[15~", {"3F", "BF"}},                           // F5
      {"\x1b[[A", {"3B", "BB"}},                            // the Linux console's F1
      {"A", {"2A", "1E", "9E", "AA"}},                      // Shift+A
      {"\x1b", {"01", "81"}},                               // Escape alone
      {"\x1bx", {"38", "2D", "AD", "B8"}},                  // Alt+X
      {"\x17", {"1D", "11", "91", "9D"}},                   // Ctrl+W
  };
  std::vector<std::string> sent;
  for (const Key& k : keys) {
    t.type(k.typed);
    t.pump(150ms);
    for (const std::string& b : k.bytes) sent.push_back("key\t" + b);
  }
  EXPECT_EQ(t.type_until_it_ends(" "), 0);
  t.expect_given_back("the end");
  std::printf("output over the whole card: %zu bytes\n", t.output.size());
  EXPECT_LT(t.output.size(), 400'000u);
  const std::vector<std::string> got = events(dir.file("trace.tsv"), "key");
  ASSERT_GE(got.size(), sent.size());
  EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(sent.size())), sent);

  // The picture, 4:3 in cells twice as tall as wide: 100 columns by 38 rows, from the second row. Each
  // half of a cell shows a pixel of the part of the screen it stands for.
  const PngImage png = screen_png(dir.file("pause.png"));
  int wrong = 0;
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kColumns; ++c) {
      const EmulatedTerminal::Cell& cell = cells[static_cast<std::size_t>(r * kColumns + c)];
      const int pr = r - 1;
      if (pr < 0 || pr >= 38) {
        EXPECT_EQ(cell.character, 0u) << "row " << r << " is outside the picture";
        continue;
      }
      for (const int half : {0, 1}) {
        const Rgb shown = cell.character == 0x2580 && half == 0 ? cell.fg : cell.bg;
        bool found = false;
        for (int y = (2 * pr + half) * 200 / 76; y < (2 * pr + half + 1) * 200 / 76 + 1 && !found; ++y) {
          for (int x = c * 320 / 100; x < (c + 1) * 320 / 100 + 1 && x < 320 && !found; ++x) {
            const auto p = pixel(png, x, std::min(y, 199));
            found = Rgb{p[0], p[1], p[2]} == shown;
          }
        }
        if (!found) ++wrong;
      }
      EXPECT_TRUE(cell.character == 0x2580 || cell.character == ' ') << r << "," << c;
    }
  }
  EXPECT_EQ(wrong, 0);
}

TEST_F(Terminal, EveryWayOutGivesTheTerminalBack) {
  const rlimit no_core{0, 0};  // SIGQUIT's own end would leave a core file
  ASSERT_EQ(::setrlimit(RLIMIT_CORE, &no_core), 0);
  struct WayOut {
    const char* what;
    const char* typed;  // as the terminal's own keys
    int signal;         // else sent
    int status;
  };
  for (const WayOut w : {WayOut{"Ctrl+C", "\x03", 0, 0}, WayOut{"SIGTERM", "", SIGTERM, 143},
                         WayOut{"SIGHUP", "", SIGHUP, 129}, WayOut{"Ctrl+\\", "\x1c", 0, 128 + SIGQUIT}}) {
    EmulatedTerminal t;
    t.start({}, dir.path());
    ASSERT_TRUE(t.pump(30s, [&] { return in_trace(dir, "pause"); })) << w.what;
    t.pump(200ms);
    ASSERT_TRUE(t.alternate_screen) << w.what;
    if (w.signal != 0) {
      t.korva->signal(w.signal);
      t.pump(500ms);
      EXPECT_EQ(t.korva->wait(30s), w.status) << w.what;
    } else {
      t.type(w.typed);
      EXPECT_EQ(t.type_until_it_ends("x"), w.status) << w.what;
    }
    t.pump(200ms);
    t.expect_given_back(w.what);
    if (w.typed[0] == '\x03') {
      EXPECT_EQ(events(dir.file("trace.tsv"), "error"), std::vector<std::string>{"error\t800D"});
      // The console's text, shown on the card's screen, is left in the terminal once it is given back.
      std::string shown;
      for (int r = 0; r < kRows; ++r) shown += t.text(r) + "\n";
      EXPECT_NE(shown.find("*Break*"), std::string::npos) << shown;
      EXPECT_NE(shown.find("Hit any key to return to system"), std::string::npos) << shown;
    }
  }
}

TEST_F(Terminal, AnErrorIsReportedOnTheCardsScreenAndLeftInTheTerminal) {
  std::filesystem::remove(dir.file("screen1.bsv"));
  EmulatedTerminal t;
  t.start({}, dir.path());
  EXPECT_EQ(t.type_until_it_ends("x"), 0);
  t.expect_given_back("an error");
  std::string shown;
  for (int r = 0; r < kRows; ++r) shown += t.text(r);
  EXPECT_NE(shown.find("File not found in module KORVA    at address 1000:0033"), std::string::npos) << shown;
}

TEST_F(Terminal, WithoutAWindowOnATerminalItSaysThatTerminalExists) {
  EmulatedTerminal t;
  int err[2];
  ASSERT_EQ(::pipe2(err, O_CLOEXEC), 0);
  SpawnSetup s;
  s.argv = {kBin + "/korva", "--mute"};
  s.unset_env = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
  s.env = {sanitizer_options("LSAN_OPTIONS", "lsan.supp")};
  s.directory = dir.path();
  s.stdin_fd = t.slave;
  s.stdout_fd = t.slave;
  s.stderr_fd = err[1];
  s.terminal = true;
  t.korva.emplace(s);
  ::close(err[1]);
  EXPECT_EQ(t.type_until_it_ends("x"), 0);
  const std::string said = drain(err[0], 5s);
  ::close(err[0]);
  EXPECT_NE(said.find("korva: --terminal shows the card in this terminal\n"), std::string::npos) << said;
  std::string shown;
  for (int r = 0; r < kRows; ++r) shown += t.text(r);
  EXPECT_NE(shown.find("Illegal function call"), std::string::npos) << "as before: " << shown;
}

TEST_F(Terminal, AResizeDrawsThePictureAgainAtTheNewSize) {
  EmulatedTerminal t;
  t.start({"--terminal-mode", "symbols"}, dir.path());
  ASSERT_TRUE(t.pump(30s, [&] { return in_trace(dir, "pause"); }));
  t.pump(300ms);
  ASSERT_EQ(t.cell(39, 50).character, 0u) << "the last row is below the picture";
  // 60 x 20 cells: the picture 53 columns wide, from the fourth, and 20 rows tall.
  t.resize(20, 60);
  const auto picture_cell = [&](int r, int c) {
    const std::uint32_t ch = t.cell(r, c).character;
    return ch == 0x2580 || ch == ' ';
  };
  EXPECT_TRUE(t.pump(5s, [&] { return picture_cell(0, 3) && picture_cell(19, 55) && !picture_cell(10, 2); }));
  EXPECT_FALSE(picture_cell(10, 56)) << "nothing is left of the larger picture";
  t.korva->signal(SIGTERM);
  EXPECT_EQ(t.korva->wait(30s), 143);
}

// The console's text that the card's screen showed, left in the terminal once it is given back.
void expect_break_reported(EmulatedTerminal& t, const std::string& what) {
  std::string shown;
  for (int r = 0; r < kRows; ++r) shown += t.text(r) + "\n";
  EXPECT_NE(shown.find("*Break*"), std::string::npos) << what << "\n" << shown;
  EXPECT_NE(shown.find("Hit any key to return to system"), std::string::npos) << what << "\n" << shown;
}

TEST_F(Terminal, ATerminalThatTakesNothingHoldsNoWayOut) {
  // The terminal stops reading while korva draws whole pictures, one for each new size of its window: the
  // system's buffer fills and korva's writes find no room. A signal (sent, not typed: a typed Ctrl+C
  // would throw the queued output away and make room) must still end it at once, through its closing
  // steps, with the terminal's settings given back; and what gives back its screen waits for it, there
  // for when it reads again.
  struct WayOut {
    const char* what;
    int signal;
    int status;
    bool reads_again;  // 100 ms after the signal, else once korva has ended
  };
  for (const WayOut w :
       {WayOut{"Ctrl+C, then a key at the closing prompt", SIGINT, 0, false}, WayOut{"SIGTERM", SIGTERM, 143, false},
        WayOut{"SIGHUP", SIGHUP, 129, false}, WayOut{"SIGTERM, the terminal reading again soon", SIGTERM, 143, true}}) {
    EmulatedTerminal t;
    t.start({"--terminal-mode", "symbols"}, dir.path());
    ASSERT_TRUE(t.pump(30s, [&] { return in_trace(dir, "pause"); })) << w.what;
    t.pump(300ms);
    ASSERT_TRUE(t.alternate_screen) << w.what;
    for (int i = 0; i < 8; ++i) {
      const winsize size{static_cast<unsigned short>(kRows - i % 2), kColumns, 0, 0};
      ASSERT_EQ(::ioctl(t.master, TIOCSWINSZ, &size), 0);
      std::this_thread::sleep_for(100ms);
    }
    const auto sent = Clock::now();
    t.korva->signal(w.signal);
    std::optional<int> status;
    for (int i = 0; i < 30 && !status; ++i) {
      if (w.signal == SIGINT) t.type("x");
      if (w.reads_again && Clock::now() - sent > 100ms) t.pump(10ms);
      status = t.korva->wait(100ms);
    }
    const double took = std::chrono::duration<double>(Clock::now() - sent).count();
    std::printf("%s: ended %.2f s after the signal\n", w.what, took);
    EXPECT_EQ(status, w.status) << w.what;
    EXPECT_LT(took, 2.0) << w.what;
    termios after{};
    ASSERT_EQ(::tcgetattr(t.slave, &after), 0);
    EXPECT_EQ(after.c_lflag, t.before.c_lflag) << w.what;
    EXPECT_EQ(after.c_iflag, t.before.c_iflag) << w.what;
    t.pump(300ms);
    t.expect_given_back(w.what);
    if (w.signal == SIGINT) expect_break_reported(t, w.what);
  }
}

TEST_F(Terminal, ALostConnectionEndsItAtOnce) {
  EmulatedTerminal t;
  t.start({}, dir.path());
  ASSERT_TRUE(t.pump(30s, [&] { return in_trace(dir, "pause"); }));
  // The terminal goes: nothing holds its far side open any more.
  ::close(t.slave);
  ::close(t.master);
  t.slave = t.master = -1;
  EXPECT_EQ(t.korva->wait(10s), 129);
  EXPECT_TRUE(in_trace(dir, "exit"));
}

TEST_F(Terminal, StoppedTheShellHasTheTerminalAndContinuedThePictureIsBack) {
  if (!have_program("dash")) GTEST_SKIP() << "needs dash, a shell with job control";
  EmulatedTerminal t;
  std::size_t before_stop = 0;
  ASSERT_NO_FATAL_FAILURE(start_from_shell_and_stop(t, before_stop));
  EXPECT_FALSE(t.alternate_screen) << "stopped";
  EXPECT_TRUE(t.cursor_visible) << "stopped";
  termios stopped{};
  ASSERT_EQ(::tcgetattr(t.slave, &stopped), 0);
  EXPECT_EQ(stopped.c_lflag & (ECHO | ICANON), static_cast<tcflag_t>(ECHO | ICANON)) << "the shell reads lines";
  t.type("fg\n");
  ASSERT_TRUE(t.pump(10s, [&] { return t.alternate_screen && t.cell(20, 50).character == 0x2580; }))
      << "the picture is drawn again";
  EXPECT_FALSE(t.cursor_visible);
  // The picture's whole redraw written before Ctrl+C: the pseudo-terminal's flush of queued output on a
  // Ctrl+C, in the middle of a large write, can leave its output stuck with the rest never read.
  for (std::size_t seen = 0, i = 0; seen != t.output.size() && i < 50; ++i) {
    seen = t.output.size();
    t.pump(200ms);
  }
  // The shell's prompt after the one that the stop brought: korva's end, not its stop.
  const std::size_t continued = t.output.size();
  t.type("\x03");  // Ctrl+Break; then the closing prompt takes a key
  const auto answered = [&] {
    t.type("x");
    t.pump(200ms);
    return t.output.find("shell> ", continued) != std::string::npos && !t.alternate_screen;
  };
  bool back = false;
  for (int i = 0; i < 100 && !back; ++i) back = answered();
  EXPECT_TRUE(back);
  t.expect_given_back("continued, then ended");
  t.type("\x15");  // the shell's line cleared of any key typed after korva had ended
  t.type("exit 0\n");
  EXPECT_EQ(t.korva->wait(30s), 0);
}

// The processes that `pid` has started and that have not ended.
std::string children_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  std::string out;
  std::getline(in, out);
  return out;
}

TEST_F(Terminal, ACtrlCAmidTheRedrawAfterAContinueEndsItWhileTheTerminalTakesNothing) {
  if (!have_program("dash")) GTEST_SKIP() << "needs dash, a shell with job control";
  EmulatedTerminal t;
  std::size_t before_stop = 0;
  ASSERT_NO_FATAL_FAILURE(start_from_shell_and_stop(t, before_stop));
  t.type("fg\n");
  // The terminal stops reading as the picture is drawn whole again, and fills; then Ctrl+C, and a key
  // for the closing prompt, until korva has ended.
  ASSERT_TRUE(t.pump(10s, [&] { return t.alternate_screen; }));
  const std::size_t continued = t.output.size();
  std::this_thread::sleep_for(300ms);
  t.type("\x03");
  const auto ctrl_c = Clock::now();
  while (!children_of(t.korva->pid()).empty() && Clock::now() - ctrl_c < 5s) {
    t.type("x");
    std::this_thread::sleep_for(100ms);
  }
  const double took = std::chrono::duration<double>(Clock::now() - ctrl_c).count();
  std::printf("ended %.2f s after Ctrl+C\n", took);
  EXPECT_LT(took, 2.0);
  EXPECT_TRUE(in_trace(dir, "exit"));
  // Read again: the terminal as it was, the card's last words, and the shell.
  EXPECT_TRUE(t.pump(10s, [&] { return t.output.find("shell> ", continued) != std::string::npos; }));
  t.pump(200ms);
  t.expect_given_back("Ctrl+C amid the redraw");
  expect_break_reported(t, "Ctrl+C amid the redraw");
  t.type("\x15");  // the shell's line cleared of the keys typed after korva had ended
  t.type("exit 0\n");
  EXPECT_EQ(t.korva->wait(30s), 0);
}

// A tmux server of the test's own with one window, kColumns x kRows, running an interactive dash: korva in
// a real terminal's emulation, from a shell with job control.
class TmuxShell {
 public:
  // Each on a socket of its own: a server that was just told to end may still be ending.
  explicit TmuxShell(const TempDir& dir) : socket_(dir.file("tmux-" + std::to_string(++made_) + ".sock")) {
    started_ = tmux({"new-session", "-d", "-s", "k", "-x", std::to_string(kColumns), "-y", std::to_string(kRows), "-c",
                     dir.path(), "env 'PS1=shell> ' ENV= dash -i"},
                    {sanitizer_options("LSAN_OPTIONS", "lsan.supp"), sanitizer_options("TSAN_OPTIONS", "tsan.supp")})
                   .status == 0;
  }
  ~TmuxShell() {
    if (server_ > 0) ::kill(server_, SIGCONT);
    tmux({"kill-server"});
  }
  TmuxShell(const TmuxShell&) = delete;
  TmuxShell& operator=(const TmuxShell&) = delete;

  bool started() const { return started_; }
  void keys(const std::vector<std::string>& keys) {
    std::vector<std::string> args = {"send-keys", "-t", "k"};
    args.insert(args.end(), keys.begin(), keys.end());
    tmux(args);
  }
  std::string screen() { return tmux({"capture-pane", "-p", "-t", "k"}).output; }
  // A format of the pane's, "#{alternate_on}".
  std::string shown(const std::string& format) {
    std::string out = tmux({"display-message", "-p", "-t", "k", format}).output;
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  bool wait_for(std::chrono::milliseconds within, const std::function<bool()>& done) {
    for (const auto until = Clock::now() + within; Clock::now() < until; std::this_thread::sleep_for(50ms)) {
      if (done()) return true;
    }
    return done();
  }
  pid_t shell() { return std::stoi(shown("#{pane_pid}")); }
  // The server stops reading the window's terminal, as a frozen terminal does, until continued.
  void freeze() {
    server_ = std::stoi(shown("#{pid}"));
    ::kill(server_, SIGSTOP);
  }
  void thaw() {
    ::kill(server_, SIGCONT);
    server_ = -1;
  }

 private:
  ProcessOutput tmux(std::vector<std::string> args, const std::vector<std::string>& env = {}) {
    args.insert(args.begin(), {"tmux", "-S", socket_, "-f", "/dev/null"});
    return run_process(args, env, 10s);
  }

  static inline int made_ = 0;
  std::string socket_;
  bool started_ = false;
  pid_t server_ = -1;
};

TEST_F(Terminal, InTmuxAWayOutAfterAStopAndWhileTheTerminalIsFrozenGivesItBack) {
  if (!have_program("tmux") || !have_program("dash")) GTEST_SKIP() << "needs tmux and dash";
  struct WayOut {
    const char* what;
    bool frozen;  // else stopped (Ctrl+Z), continued (fg) and interrupted (Ctrl+C, a key at the prompt)
    const char* status;
  };
  for (const WayOut w : {WayOut{"Ctrl+Z, fg, Ctrl+C", false, "status=0"},
                         WayOut{"SIGTERM while the terminal is frozen", true, "status=143"}}) {
    TmuxShell tmux(dir);
    ASSERT_TRUE(tmux.started());
    ASSERT_TRUE(tmux.wait_for(10s, [&] { return tmux.screen().find("shell>") != std::string::npos; })) << w.what;
    tmux.keys({"stty -g > before.txt; clear", "Enter"});
    tmux.keys({"'" + kBin + "/korva' --terminal --terminal-mode symbols --mute --trace trace.tsv", "Enter"});
    ASSERT_TRUE(tmux.wait_for(30s, [&] { return in_trace(dir, "pause"); })) << w.what;
    ASSERT_TRUE(tmux.wait_for(5s, [&] { return tmux.shown("#{alternate_on}") == "1"; })) << w.what;
    const pid_t shell = tmux.shell();
    const std::string korva = children_of(shell);
    ASSERT_FALSE(korva.empty()) << w.what;
    std::chrono::steady_clock::time_point end_begun;
    if (w.frozen) {
      // Frozen, while korva draws whole pictures at the sizes the window's terminal is given meanwhile.
      const int pane = ::open(tmux.shown("#{pane_tty}").c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
      ASSERT_GE(pane, 0) << w.what;
      tmux.freeze();
      for (int i = 1; i <= 6; ++i) {
        const winsize size{static_cast<unsigned short>(kRows - i % 2), kColumns, 0, 0};
        EXPECT_EQ(::ioctl(pane, TIOCSWINSZ, &size), 0);
        std::this_thread::sleep_for(100ms);
      }
      ::close(pane);
      end_begun = Clock::now();
      ::kill(std::stoi(korva), SIGTERM);
      ASSERT_TRUE(tmux.wait_for(5s, [&] { return children_of(shell).empty(); })) << w.what;
    } else {
      tmux.keys({"C-z"});
      ASSERT_TRUE(tmux.wait_for(10s, [&] { return tmux.screen().find("Stopped") != std::string::npos; })) << w.what;
      EXPECT_EQ(tmux.shown("#{alternate_on} #{cursor_flag}"), "0 1") << w.what << ": stopped";
      tmux.keys({"fg", "Enter"});
      ASSERT_TRUE(tmux.wait_for(10s, [&] { return tmux.shown("#{alternate_on}") == "1"; })) << w.what;
      tmux.keys({"C-c"});
      end_begun = Clock::now();
      ASSERT_TRUE(tmux.wait_for(5s, [&] {
        tmux.keys({"x"});
        return children_of(shell).empty();
      })) << w.what;
    }
    const double took = std::chrono::duration<double>(Clock::now() - end_begun).count();
    std::printf("%s: ended %.2f s after\n", w.what, took);
    EXPECT_LT(took, 2.0) << w.what;
    if (w.frozen) tmux.thaw();
    tmux.keys({"C-u", "echo status=$?; stty -g > after.txt", "Enter"});
    ASSERT_TRUE(tmux.wait_for(10s, [&] { return tmux.screen().find(w.status) != std::string::npos; })) << w.what << "\n"
                                                                                                       << tmux.screen();
    EXPECT_EQ(tmux.shown("#{alternate_on} #{cursor_flag}"), "0 1") << w.what;
    EXPECT_EQ(read_file(dir.file("after.txt")), read_file(dir.file("before.txt"))) << w.what;
    if (!w.frozen) {
      EXPECT_NE(tmux.screen().find("Hit any key to return to system"), std::string::npos) << w.what;
    }
  }
}

// A pseudo-terminal whose far side reads nothing until the test does, its buffer filled from the near
// side: what is left of korva's writes when the terminal takes nothing.
TEST(TerminalOutput, AFullTerminalHoldsAWriteOnlyAsLongAsItMay) {
  enum class Then { Waits, IsWoken, Goes, IsGivenBack };
  struct Case {
    const char* what;
    Then then;
    WriteEnd end;
  };
  const Case cases[] = {
      {"nothing taken for 100 ms", Then::Waits, WriteEnd::Late},
      {"the writer wanted elsewhere", Then::IsWoken, WriteEnd::Woken},
      {"the terminal closed", Then::Goes, WriteEnd::Gone},
      {"giving the terminal back", Then::IsGivenBack, WriteEnd::Written},
  };
  for (const Case& c : cases) {
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    {
      const TerminalOutput out(slave);
      ASSERT_TRUE(out.own()) << "a description of its own";
      ASSERT_NE(::fcntl(slave, F_GETFL) & O_NONBLOCK, O_NONBLOCK) << "the shared one is left blocking";
      const std::string fill(4096, 'f');
      // Until no more is taken: the system moves some of it on to the far side's reading a moment later.
      std::size_t filled = 0;
      for (std::size_t before = 1; before != filled; std::this_thread::sleep_for(20ms)) {
        before = filled;
        ssize_t n = 0;
        while ((n = ::write(out.fd(), fill.data(), fill.size())) > 0) filled += static_cast<std::size_t>(n);
        ASSERT_EQ(errno, EAGAIN) << c.what;
      }
      int wake[2];
      ASSERT_EQ(::pipe(wake), 0);
      if (c.then == Then::IsWoken) {
        ASSERT_EQ(::write(wake[1], "w", 1), 1);
      }
      if (c.then == Then::Goes) {
        ::close(master);
        master = -1;
      }
      const std::string bytes = "\x18\x1b[?1049l";
      std::string_view left = bytes;
      const auto t0 = Clock::now();
      const WriteEnd end = c.then == Then::IsGivenBack ? give_back_terminal(out.fd(), bytes)
                                                       : write_to_terminal(out.fd(), left, 100, wake[0]);
      const auto took = Clock::now() - t0;
      EXPECT_EQ(end, c.end) << c.what;
      EXPECT_LT(took, 1s) << c.what;
      if (c.then == Then::Waits) {
        EXPECT_GE(took, 100ms) << c.what;
        EXPECT_EQ(left, bytes) << c.what << ": no room, nothing written";
      }
      if (c.then == Then::IsGivenBack) {
        // Most of what was queued is thrown away (not what the far side has begun to read), and what gives
        // the terminal back follows it.
        std::string got;
        char b[65536];
        for (pollfd p{master, POLLIN, 0}; ::poll(&p, 1, 100) > 0;) {
          const ssize_t n = ::read(master, b, sizeof b);
          if (n <= 0) break;
          got.append(b, static_cast<std::size_t>(n));
        }
        EXPECT_TRUE(got.ends_with(bytes)) << c.what;
        EXPECT_LT(got.size(), filled) << c.what;
        std::printf("%zu bytes queued, %zu read\n", filled, got.size());
      }
      for (const int f : wake) ::close(f);
    }
    ::close(slave);
    if (master >= 0) ::close(master);
  }
  // Not a terminal: written as it is.
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  const TerminalOutput out(pipe_ends[1]);
  EXPECT_FALSE(out.own());
  EXPECT_EQ(out.fd(), pipe_ends[1]);
  std::string_view hello = "hello";
  EXPECT_EQ(write_to_terminal(out.fd(), hello, -1), WriteEnd::Written);
  EXPECT_TRUE(hello.empty());
  for (const int f : pipe_ends) ::close(f);
}

// A terminal that answers korva's questions with `answers`, as the terminals of each kind do.
TEST(TerminalAsked, ItDrawsInWhatTheTerminalSaysItShows) {
  struct Case {
    const char* terminal;
    const char* answers;
    TerminalMode mode;
  };
  const Case cases[] = {
      {"kitty", "\x1b_Gi=31;OK\x1b\\\x1b[6;20;10t\x1b[?62;c", TerminalMode::Kitty},
      {"iTerm2", "\x1bP>|iTerm2 3.5.0\x1b\\\x1b[6;20;10t\x1b[?62;4c", TerminalMode::Iterm},
      {"xterm as a VT340", "\x1bP>|XTerm(379)\x1b\\\x1b[6;20;10t\x1b[4;800;1000t\x1b[?63;1;2;4;6;9;15;22c",
       TerminalMode::Sixel},
      {"one with sixel that gives no cell size", "\x1b[?62;4c", TerminalMode::Symbols},
      {"one with sixel that gives cells no terminal has", "\x1b[6;20000;20000t\x1b[4;9000000;9000000t\x1b[?62;4c",
       TerminalMode::Symbols},
      {"the Linux console", "\x1b[?6c", TerminalMode::Symbols},
      {"one that answers nothing", "", TerminalMode::Symbols},
  };
  for (const Case& c : cases) {
    int master = -1, slave = -1;
    const winsize size{40, 100, 0, 0};
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, &size), 0);
    std::thread answering([&] {
      // The questions end with the device attributes' "ESC [ c".
      std::string asked;
      while (asked.find("\x1b[c") == std::string::npos) {
        char b[256];
        const ssize_t n = ::read(master, b, sizeof b);
        if (n <= 0) return;
        asked.append(b, static_cast<std::size_t>(n));
      }
      EXPECT_NE(asked.find("\x1b_Gi=31,"), std::string::npos) << "the kitty query";
      EXPECT_EQ(::write(master, c.answers, std::strlen(c.answers)), static_cast<ssize_t>(std::strlen(c.answers)));
    });
    const auto t0 = Clock::now();
    const TerminalAbilities a = ask_terminal(slave, slave, std::nullopt, "truecolor", 300);
    const auto took = Clock::now() - t0;
    answering.join();
    EXPECT_EQ(a.mode, c.mode) << c.terminal;
    EXPECT_EQ(a.depth, ColorDepth::TrueColor);
    EXPECT_EQ(a.size.columns, 100);
    EXPECT_EQ(a.size.rows, 40);
    if (c.mode != TerminalMode::Symbols) {
      EXPECT_EQ(a.size.cell_width, 10) << c.terminal;
      EXPECT_EQ(a.size.cell_height, 20) << c.terminal;
    }
    if (*c.answers != '\0') {
      EXPECT_LT(took, 250ms) << c.terminal << ": the answer ends the waiting";
    }
    termios after{};
    ASSERT_EQ(::tcgetattr(slave, &after), 0);
    EXPECT_NE(after.c_lflag & ECHO, 0u) << c.terminal << ": the settings are given back";
    ::close(slave);
    ::close(master);
  }
}

// A screen of the test pattern in colours of its own.
struct Screen {
  VideoMemory memory = pattern_memory();
  ColorSelect colors{0x21};  // blue background, the palette of cyan, magenta and white
};

// The colour the screen shows at a picture's pixel (x, y) of a picture width x height.
Rgb screen_color(const Screen& s, int x, int y, int width, int height) {
  return s.colors.rgb(s.memory.pixel(static_cast<int>((2LL * x + 1) * 320 / (2LL * width)),
                                     static_cast<int>((2LL * y + 1) * 200 / (2LL * height))));
}

// The pixels of `image` unlike the screen's colours (sixel's, in whole percent, by a little).
int differences(const PngImage& image, const Screen& s, int width, int height, int from_row = 0) {
  int wrong = 0;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const auto p = pixel(image, x, y);
      const Rgb want = screen_color(s, x, from_row + y, width, height);
      if (std::abs(p[0] - want.r) > 2 || std::abs(p[1] - want.g) > 2 || std::abs(p[2] - want.b) > 2) ++wrong;
    }
  }
  return wrong;
}

std::string base64_decoded(std::string_view text) {
  std::string out;
  std::uint32_t bits = 0;
  int count = 0;
  for (const char c : text) {
    const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const char* at = std::strchr(digits, c);
    if (c == '=' || at == nullptr) continue;
    bits = bits << 6 | static_cast<std::uint32_t>(at - digits);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<char>((bits >> count) & 0xFF));
    }
  }
  return out;
}

TEST(TerminalImages, SymbolsRedrawOnlyTheCellsThatChangedInEitherColourDepth) {
  // 80 x 30 cells: the picture 80 x 30, two pixels a cell, each 4 x 3.33 of the screen's.
  const Screen s;
  for (const ColorDepth depth : {ColorDepth::TrueColor, ColorDepth::Palette256}) {
    TerminalPicture picture(TerminalMode::Symbols, depth);
    picture.resize(TerminalSize{80, 30, 0, 0});
    EXPECT_EQ(picture.place(), (PicturePlace{0, 0, 80, 30, 80, 60}));
    const std::string whole = picture.draw(s.memory, s.colors);
    EXPECT_NE(whole.find(depth == ColorDepth::TrueColor ? "48;2;0;0;170" : "48;5;19"), std::string::npos)
        << "the blue background";
    // One screen pixel under the centre of a cell's lower half, in another colour.
    Screen changed = s;
    const int x = 41 * 4 + 2, y = 25;  // cell row 3, column 41 (from 0): its pixel row 7 samples screen row 25
    changed.memory.set_pixel(x, y, static_cast<std::uint8_t>((s.memory.pixel(x, y) + 1) % 4));
    const std::string one = picture.draw(changed.memory, changed.colors);
    EXPECT_EQ(one.rfind("\x1b[4;42H\x1b[", 0), 0u) << testing::PrintToString(one);
    EXPECT_EQ(std::count(one.begin(), one.end(), 'H'), 1) << "one cell: " << testing::PrintToString(one);
    EXPECT_LT(one.size(), 60u);
  }
}

// The PNG files in kitty's graphics commands, by image id; each command well formed.
std::map<int, std::string> kitty_images(const std::string& drawn) {
  std::map<int, std::string> images;
  int id = 0;
  bool more = false;  // an image's chunks go on
  for (std::size_t at = drawn.find("\x1b_G"); at != std::string::npos; at = drawn.find("\x1b_G", at + 1)) {
    const std::size_t end = drawn.find("\x1b\\", at);
    EXPECT_NE(end, std::string::npos);
    if (end == std::string::npos) break;
    const std::string command = drawn.substr(at + 3, end - at - 3);
    const std::size_t semi = command.find(';');
    const std::string keys = command.substr(0, semi);
    if (keys.rfind("a=d,d=I,i=", 0) == 0) {
      EXPECT_FALSE(more) << "a delete amid an image's chunks";
      continue;
    }
    if (keys.rfind("a=T,f=100,i=", 0) == 0) {
      EXPECT_FALSE(more) << "an image begun amid another's chunks";
      id = std::stoi(keys.substr(12));
      EXPECT_NE(keys.find(",q=2,C=1,m="), std::string::npos) << keys;
    } else {
      EXPECT_TRUE(more) << "a chunk of no image: " << keys;
    }
    EXPECT_NE(semi, std::string::npos);
    const std::string payload = command.substr(semi + 1);
    EXPECT_LE(payload.size(), 4096u);
    more = keys.find("m=1") != std::string::npos;
    EXPECT_TRUE(more || keys.find("m=0") != std::string::npos) << keys;
    images[id] += payload;
  }
  EXPECT_FALSE(more) << "the last image is not finished";
  for (auto& [i, data] : images) data = base64_decoded(data);
  return images;
}

TEST(TerminalImages, AVastTerminalGetsAPictureOfBoundedSize) {
  // The largest size a terminal can report, in cells of the largest size taken: the picture stays drawable.
  for (const TerminalMode mode : {TerminalMode::Symbols, TerminalMode::Sixel, TerminalMode::Kitty}) {
    TerminalPicture picture(mode, ColorDepth::TrueColor);
    picture.resize(TerminalSize{65535, 65535, kLargestCell, kLargestCell});
    EXPECT_LE(picture.place().width, kWidestPicture);
    EXPECT_LE(picture.place().height, kWidestPicture);
    EXPECT_GT(picture.place().width, 1000);
  }
}

TEST(TerminalImages, SixelKittyAndITermDecodeToTheScreenAtTheirSize) {
  // 100 x 52 cells of 16 x 24 pixels: 1600 x 1200, each screen pixel 5 x 6 of them.
  const TerminalSize size{100, 52, 16, 24};
  const Screen s;
  TempDir dir;
  for (const TerminalMode mode : {TerminalMode::Sixel, TerminalMode::Kitty, TerminalMode::Iterm}) {
    TerminalPicture picture(mode, ColorDepth::TrueColor);
    picture.resize(size);
    EXPECT_EQ(picture.place(), (PicturePlace{0, 0, 100, 50, 1600, 1200}));
    const std::string drawn = picture.draw(s.memory, s.colors);
    EXPECT_EQ(drawn.rfind("\x1b[1;1H", 0), 0u) << "drawn from the picture's top left cell";
    std::string file = drawn.substr(6);
    if (mode == TerminalMode::Sixel) {
      // One device control string: ESC P ... q, the raster's size, ST.
      EXPECT_EQ(file.rfind("\x1bP0;1;0q\"1;1;1600;1200", 0), 0u);
      EXPECT_EQ(file.find("\x1b\\"), file.size() - 2);
      std::ofstream(dir.file("screen.six"), std::ios::binary) << file;
      if (!have_program("convert")) GTEST_SKIP() << "needs ImageMagick";
      ASSERT_EQ(run_process({"convert", dir.file("screen.six"), dir.file("sixel.png")}).status, 0);
    } else if (mode == TerminalMode::Iterm) {
      // One operating system command: ESC ] 1337 ; File = arguments : base64 BEL.
      const std::string start = "\x1b]1337;File=inline=1;size=";
      ASSERT_EQ(file.rfind(start, 0), 0u);
      EXPECT_EQ(file.find('\a'), file.size() - 1);
      const std::size_t colon = file.find(':');
      EXPECT_NE(file.substr(0, colon).find(";width=1600px;height=1200px;preserveAspectRatio=0"), std::string::npos);
      const std::string png = base64_decoded(file.substr(colon + 1, file.size() - colon - 2));
      EXPECT_EQ(std::to_string(png.size()), file.substr(start.size(), file.find(';', start.size()) - start.size()));
      std::ofstream(dir.file("iterm.png"), std::ios::binary) << png;
    } else {
      // Each cell row's band an image of its own, deleted and sent again: ESC _ G keys ; base64 ESC \, in
      // chunks with more to come (m=1) but the last.
      const std::map<int, std::string> bands = kitty_images(drawn);
      ASSERT_EQ(bands.size(), 50u);
      for (const auto& [id, png] : bands) {
        std::ofstream(dir.file("kitty.png"), std::ios::binary | std::ios::trunc) << png;
        const PngImage band = read_png_rgb(dir.file("kitty.png"));
        ASSERT_EQ(band.error, "");
        EXPECT_EQ(band.width, 1600);
        EXPECT_EQ(band.height, 24);
        EXPECT_EQ(differences(band, s, 1600, 1200, (id - 1) * 24), 0) << "band " << id;
      }
      EXPECT_EQ(drawn.find("\x1b[2;1H\x1b_Ga=d,d=I,i=2,q=2\x1b\\\x1b_Ga=T,f=100,i=2,q=2,C=1,m="),
                drawn.find("\x1b[2;1H"))
          << "band 2 in the second row";
    }
    if (mode != TerminalMode::Kitty) {
      const PngImage image = read_png_rgb(dir.file(mode == TerminalMode::Sixel ? "sixel.png" : "iterm.png"));
      ASSERT_EQ(image.error, "");
      EXPECT_EQ(image.width, 1600);
      EXPECT_EQ(image.height, 1200);
      EXPECT_EQ(differences(image, s, 1600, 1200), 0);
    }

    // A change in the top rows only: the strip of cell rows that shows them, or (kitty) the picture.
    Screen changed = s;
    for (int x = 0; x < 320; ++x) changed.memory.set_pixel(x, 3, static_cast<std::uint8_t>(x % 4));
    const std::string strip = picture.draw(changed.memory, changed.colors);
    if (mode == TerminalMode::Sixel) {
      EXPECT_EQ(strip.rfind("\x1b[1;1H\x1bP0;1;0q\"1;1;1600;24", 0), 0u) << "one cell row";
      std::ofstream(dir.file("strip.six"), std::ios::binary) << strip.substr(6);
      ASSERT_EQ(run_process({"convert", dir.file("strip.six"), dir.file("strip.png")}).status, 0);
      const PngImage s2 = read_png_rgb(dir.file("strip.png"));
      EXPECT_EQ(s2.height, 24);
      EXPECT_EQ(differences(s2, changed, 1600, 1200), 0);
    }
    if (mode == TerminalMode::Kitty) {
      EXPECT_EQ(kitty_images(strip).size(), 1u) << "the first band alone";
      EXPECT_EQ(strip.rfind("\x1b[1;1H\x1b_Ga=d,d=I,i=1,", 0), 0u);
    }
    EXPECT_NE(strip, "");
    EXPECT_EQ(picture.draw(changed.memory, changed.colors), "") << "nothing changed, nothing drawn";
  }
}

}  // namespace
}  // namespace korva::test
