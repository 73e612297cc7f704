// SPDX-License-Identifier: GPL-2.0-or-later
// The layering check: the core includes only the standard headers it may, its own layer's headers and
// those of the layers below it.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/build_tree.h"
#include "support/harness.h"

namespace korva::test {
namespace {

// A small tree of the core's folders with one file of each layer that breaks nothing.
void write_clean_tree(const TempDir& dir) {
  // The headers named here, such as platform/machine.h, are not all written to the tree, so a pass
  // can't depend on their being there. The two blanks after "#" in play_music.cpp make the clean
  // case cover spaced directives too.
  const std::pair<const char*, const char*> files[] = {
      {"runtime/runtime.h", "#pragma once\n#include <cstdint>\n#include \"platform/machine.h\"\n"},
      {"runtime/read_items.cpp", "#include <cerrno>\n#include <cstdlib>\n#include \"runtime/runtime.h\"\n"},
      {"screen/text.cpp", "#include <string>\n#include \"runtime/runtime.h\"\n#include \"screen/text.h\"\n"},
      {"music/play_music.cpp", "#  include <vector>\n#include \"music/music.h\"\n"},
      {"card/card.cpp", "#include \"screen/text.h\"\n#include \"music/play_music.h\"\n#include \"card/card.h\"\n"},
  };
  for (const auto& [name, text] : files) {
    const std::filesystem::path path = dir.file(name);
    // An output stream creates a file but no folders, and a failed open would go unnoticed here,
    // leaving the tree short of a file.
    std::filesystem::create_directories(path.parent_path());
    // The unnamed stream closes at the end of this statement, so the text is on disk before the
    // script reads it.
    std::ofstream(path) << text;
  }
}

// Runs the real script from the source tree on the temporary one. The single quotes let either
// path hold blanks, but not a single quote.
CommandResult check_layers(const TempDir& dir) {
  return run_command("bash '" + std::string(KORVA_SOURCE_DIR) + "/scripts/check-layers' '" + dir.path() + "'",
                     dir.path());
}

TEST(Layering, ACleanCorePasses) {
  TempDir dir;
  write_clean_tree(dir);
  const CommandResult r = check_layers(dir);
  EXPECT_EQ(r.status, 0) << r.out;
}

TEST(Layering, EachWrongIncludeIsNamedAndFails) {
  const struct Case {
    const char* file;
    const char* text;
    const char* reported;
  } cases[] = {
      {"runtime/program.cpp", "#include \"card/card.h\"\n", "runtime/program.cpp:1: \"card/card.h\""},
      {"runtime/program.h", "\n#include \"music/music.h\"\n", "runtime/program.h:2: \"music/music.h\""},
      {"screen/blocks.cpp", "#include \"music/music.h\"\n", "screen/blocks.cpp:1: \"music/music.h\""},
      {"music/tone_output.cpp", "#include \"screen/text.h\"\n", "music/tone_output.cpp:1: \"screen/text.h\""},
      {"card/run_card.cpp", "#include \"hosts/sdl/desktop.h\"\n", "card/run_card.cpp:1: \"hosts/sdl/desktop.h\""},
      {"card/run_card.cpp", "#include \"capture/trace_and_snapshots.h\"\n",
       "card/run_card.cpp:1: \"capture/trace_and_snapshots.h\""},
      {"screen/picture.cpp", "#include \"picture.h\"\n", "screen/picture.cpp:1: \"picture.h\""},
      {"runtime/watches.cpp", "#include <thread>\n", "runtime/watches.cpp:1: <thread>"},
      {"music/tone_output.cpp", "#include <chrono>\n", "music/tone_output.cpp:1: <chrono>"},
      {"card/greeting.cpp", "# include <cstdio>\n", "card/greeting.cpp:1: <cstdio>"},
      {"screen/text.cpp", "#include <filesystem>\n", "screen/text.cpp:4: <filesystem>"},  // after its three good ones
      {"runtime/random.cpp", "#include <unistd.h>\n", "runtime/random.cpp:1: <unistd.h>"},
      {"screen/screen_mode.cpp", "#include <SDL.h>\n", "screen/screen_mode.cpp:1: <SDL.h>"},
      {"runtime/errors.cpp", "#include <cstdlib>\n", "runtime/errors.cpp:1: <cstdlib>"},  // only read_items may
      {"card/sub/deep.h", "#include <iostream>\n", "card/sub/deep.h:1: <iostream>"},
      {"runtime/messages.cpp", "#define HEADER <thread>\n#include HEADER\n", "runtime/messages.cpp:2: an include"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reported);
    // A new tree for each case keeps one case's wrong include out of the next one's report.
    TempDir dir;
    write_clean_tree(dir);
    const std::filesystem::path path = dir.file(c.file);
    // Needed for card/sub, which the clean tree lacks; for folders already there it changes
    // nothing.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::app) << c.text;
    const CommandResult r = check_layers(dir);
    // Exactly 1, since a shell that can't find the script also ends with a nonzero status, 127.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find(c.reported), std::string::npos) << r.out;
    // Only the wrong include is named.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
  }
}

}  // namespace
}  // namespace korva::test
