// SPDX-License-Identifier: GPL-2.0-or-later
// korva itself on a virtual X display: what the window shows, and the keys that are its own.

#include <signal.h>

#include "support/build_tree.h"
#include "support/live_window.h"

namespace korva::test {
namespace {

TEST_F(Window, ShowsTheScreenExactlyAndEndsOnAKey) {
  auto korva = start({"--scale", "5", "--snap", "final:final.png"});
  const std::string w = window();
  const Clock::time_point seen = first_picture();
  std::printf("start to first picture: %.1f ms\n",
              std::chrono::duration<double, std::milli>(seen - korva->started()).count());
  EXPECT_LT(seen - korva->started(), 2s);  // 150 ms on an idle machine; a loaded one may take longer

  // 320 x 240 times 5: each pixel of the screen is a block 5 wide and 6 tall, with nothing smoothed. The
  // picture arrives in two steps (the even rows, then the odd ones): look until the window has both.
  cut_the_greeting_short(w);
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
  cut_the_greeting_short(w);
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
  cut_the_greeting_short(w);
  const PngImage snap = screen_png(dir.file("final.png"));  // the final wait has begun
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
  for (const std::string& name : saved) {
    const PngImage shot = screen_png(dir.file(name));
    EXPECT_EQ(shot.rgb, snap.rgb) << name;
    const auto [across, down] = png_pixels_per_unit(dir.file(name));
    EXPECT_NEAR(static_cast<double>(across) / down, 1.2, 1e-3) << name << ": pixels 1.2 times as tall as wide";
  }
  EXPECT_TRUE(korva->running()) << "none of them ended the final wait";

  // Alt+Enter is the window's whole: neither its Alt nor its Enter reaches the card and ends its wait.
  keys(w, {"alt+Return"});
  EXPECT_TRUE(size_becomes(w, {1920, 1440})) << "Alt+Enter gives the window the whole screen";
  keys(w, {"alt+Return"});
  EXPECT_TRUE(size_becomes(w, windowed));
  EXPECT_TRUE(korva->running()) << "Alt+Enter did not end the final wait";
  keys(w, {"space"});
  EXPECT_EQ(korva->wait(30s), 0);
  const std::vector<std::string> sent = events(dir.file("trace.tsv"), "key");
  ASSERT_GE(sent.size(), 3u);
  EXPECT_EQ(sent[2], "key\t39") << "after the space that cut the greeting short, the space that ended the wait";
  for (const char* kept : {"57", "D7", "58", "D8", "38", "B8", "1C", "9C"}) {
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

TEST_F(Window, ATooLargeScaleIsFittedToTheDesktopAndTheWindowCarriesTheIcon) {
  auto korva = start({"--scale", "9"});  // 2880 x 2160 on a desktop of 1920 x 1440
  const std::string w = window();
  first_picture();
  EXPECT_EQ(size_of(w), std::make_pair(1920, 1440));

  // _NET_WM_ICON: width, height, then each pixel as 0xAARRGGBB: the build's 64 x 64 icon, opaque.
  const ProcessOutput prop = run_process(
      {"xprop", "-id", w, "-notype", "-f", "_NET_WM_ICON", "32c", "=$0+", "_NET_WM_ICON"}, {x_->display_env()});
  std::vector<unsigned long> values;
  for (std::size_t at = prop.output.find('='); at != std::string::npos; at = prop.output.find(',', at)) {
    values.push_back(std::stoul(prop.output.substr(++at), nullptr, 0));
  }
  const PngImage icon = read_png_rgb(std::string(KORVA_ASSETS_DIR) + "/icons/64x64/korva.png");
  ASSERT_EQ(values.size(), 2u + 64 * 64) << prop.output.substr(0, 200);
  EXPECT_EQ(values[0], 64u);
  EXPECT_EQ(values[1], 64u);
  int wrong = 0;
  for (std::size_t i = 0; i < 64 * 64; ++i) {
    const std::uint8_t* p = &icon.rgb[i * 3];
    wrong += values[2 + i] != (0xFF000000ul | p[0] << 16 | p[1] << 8 | p[2]);
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(probe({"close", w}).status, 0);
  EXPECT_EQ(korva->wait(30s), 0);
}

TEST_F(Window, StartsInFullscreenWhenAsked) {
  start_window_manager();
  auto korva = start({"--fullscreen"});
  const std::string w = window();
  EXPECT_TRUE(size_becomes(w, {1920, 1440}));
  first_picture();
  cut_the_greeting_short(w);
  EXPECT_EQ(press_until_it_ends(*korva, w, "space"), 0);
}

TEST_F(Window, WaitingItUsesAlmostNoProcessorTime) {
  auto korva = start({"--scale", "4"});
  const std::string w = window();
  first_picture();
  // The greeting's pause: the card waits for a key or five seconds, with the clock's standard ticks running.
  std::this_thread::sleep_for(500ms);
  const double before = cpu_seconds_of(korva->pid());
  const auto t = Clock::now();
  std::this_thread::sleep_for(3s);
  const double used = cpu_seconds_of(korva->pid()) - before;
  const double wall = std::chrono::duration<double>(Clock::now() - t).count();
  ASSERT_EQ(press_until_it_ends(*korva, w, "space"), 0);
  std::printf("waiting: %.1f ms of processor time in %.3f s (%.3f%%); the whole run %.3f s\n", used * 1e3, wall,
              100 * used / wall, korva->cpu_seconds());
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
  EXPECT_LT(used / wall, 0.10);  // the sanitizers' own work; a wait that spun would take a whole core
#else
  EXPECT_LT(used / wall, 0.02);
#endif
}
}  // namespace
}  // namespace korva::test
