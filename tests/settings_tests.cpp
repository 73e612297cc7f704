// SPDX-License-Identifier: GPL-2.0-or-later
// The settings file and where the card finds its pictures: what a person sets once, and the folders tried.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "app/picture_folder.h"
#include "app/settings.h"
#include "support/build_tree.h"
#include "support/harness.h"

namespace korva::test {
namespace {

// Checks how a settings file's text becomes Options and how the folder of pictures is picked. Most
// tests hand text to apply_settings or a path to load_settings, then look at two results: the
// Options changed in place and the list that problems are appended to. A refused line adds a
// message and leaves its option as it was. One test runs the korva program itself on files that
// must not be read, and the last two cover the folder order and what counts as a folder with
// pictures.
std::vector<std::uint8_t> text_bytes(std::string_view s) { return {s.begin(), s.end()}; }

// The first argument is the configuration directory and the second the home directory. An empty or
// relative first argument counts as unset and falls back to .config under home; with neither there
// is no path, given as an empty string.
TEST(Settings, TheFileIsFoundWhereTheBaseDirectoryRulesPutIt) {
  EXPECT_EQ(settings_path("/x/conf", "/home/a"), "/x/conf/korva/korva.conf");
  EXPECT_EQ(settings_path(nullptr, "/home/a"), "/home/a/.config/korva/korva.conf");
  EXPECT_EQ(settings_path("", "/home/a"), "/home/a/.config/korva/korva.conf");
  EXPECT_EQ(settings_path("relative", "/home/a"), "/home/a/.config/korva/korva.conf");  // not absolute: ignored
  EXPECT_EQ(settings_path(nullptr, nullptr), "");
}

TEST(Settings, EachLineSetsOneThingAndABadLineLeavesItsDefault) {
  struct Case {
    const char* text;
    int scale, volume;
    bool fullscreen, mute;
    std::vector<std::string> problems;
  };
  const int d = kDefaultVolumePercent;
  // A later line overrides an earlier one: fullscreen set true and then off ends false. A # after
  // white space starts a comment, but one joined to a value belongs to it, so "YES#not one" is
  // refused as a whole. Numbers out of range, even one too big for an int, are refused and not
  // clamped: "volume = 101" keeps the default while the scale line after it is still taken.
  // Messages count lines from 1.
  const Case cases[] = {
      {"", 0, d, false, false, {}},
      {"# a comment\n\n  scale = 3 \nvolume=55\r\nfullscreen = yes\nmute = on\n", 3, 55, true, true, {}},
      {"fullscreen = true\nmute = 1\nfullscreen = off\n", 0, d, false, true, {}},
      {"scale = 2  # a comment after the value\nmute = YES#not one\nfullscreen\t= On\t# another",
       2,
       d,
       true,
       false,
       {"k.conf:2: mute takes yes or no"}},
      {"volume = 101\nscale = 2", 2, d, false, false, {"k.conf:1: volume takes a whole number from 0 to 100"}},
      {"scale = 0\nscale = x\nscale = -1",
       0,
       d,
       false,
       false,
       {"k.conf:1: scale takes a whole number from 1 to 16", "k.conf:2: scale takes a whole number from 1 to 16",
        "k.conf:3: scale takes a whole number from 1 to 16"}},
      {"mute = maybe\nvolume = 5", 0, 5, false, false, {"k.conf:1: mute takes yes or no"}},
      {"colour = red\n",
       0,
       d,
       false,
       false,
       {"k.conf:1: unknown setting 'colour' (known: scale, fullscreen, mute, volume, speaker, console)"}},
      {"just words\nvolume = 12\n", 0, 12, false, false, {"k.conf:1: expected NAME = VALUE"}},
      {"volume = 99999999999\n", 0, d, false, false, {"k.conf:1: volume takes a whole number from 0 to 100"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Fresh for each case, so a setting left over from the case before can't pass for a default.
    Options o;
    std::vector<std::string> problems;
    apply_settings(c.text, "k.conf", o, problems);
    EXPECT_EQ(o.scale, c.scale);
    EXPECT_EQ(o.volume_percent, c.volume);
    EXPECT_EQ(o.fullscreen, c.fullscreen);
    EXPECT_EQ(o.mute, c.mute);
    EXPECT_EQ(problems, c.problems);
  }
}

TEST(Settings, TheSpeakerIsNamedAndTheCommandLineWinsOverIt) {
  struct Case {
    const char* text;
    SpeakerModel speaker;
    std::vector<std::string> problems;
  };
  // The last case shows that a refused line keeps the value set before it, here pc, and does not
  // go back to the default.
  const Case cases[] = {
      {"", SpeakerModel::Clean, {}},
      {"speaker = pc\n", SpeakerModel::Pc, {}},
      {"speaker = pc\nspeaker=clean", SpeakerModel::Clean, {}},
      {"speaker = PC\n", SpeakerModel::Pc, {}},
      {"speaker = pc\nspeaker = loud\n", SpeakerModel::Pc, {"k.conf:2: speaker takes clean or pc, not 'loud'"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Options o;
    std::vector<std::string> problems;
    apply_settings(c.text, "k.conf", o, problems);
    EXPECT_EQ(o.speaker, c.speaker);
    EXPECT_EQ(problems, c.problems);
  }
  // The file's settings are the starting point that parse_options works on, so an option not named
  // on the command line keeps the file's value.
  Options from_file;
  from_file.speaker = SpeakerModel::Pc;
  EXPECT_EQ(parse_options({"--headless"}, from_file).options.speaker, SpeakerModel::Pc);
  EXPECT_EQ(parse_options({"--speaker", "clean"}, from_file).options.speaker, SpeakerModel::Clean);
}

// The README's example is what a person copies: it must be read as written, with every setting taken.
TEST(Settings, TheReadmesExampleIsReadAsWritten) {
  const std::string readme = read_file(std::string(KORVA_SOURCE_DIR) + "/README.md");
  // The example is taken to be the first fenced block after this mention of the path. The fence
  // must be a bare one, since a language name after the backticks would not match.
  const std::size_t intro = readme.find("korva/korva.conf`");
  ASSERT_NE(intro, std::string::npos);
  const std::size_t open = readme.find("```\n", intro);
  ASSERT_NE(open, std::string::npos);
  const std::size_t close = readme.find("```\n", open + 4);
  ASSERT_NE(close, std::string::npos);
  // The 4 is the length of the opening fence with its newline. With open at 100 and close at 150,
  // the text starts at 104 and is 46 characters long.
  const std::string example = readme.substr(open + 4, close - open - 4);
  Options o;
  o.fullscreen = o.mute = true;  // to see the example's "no" taken
  std::vector<std::string> problems;
  apply_settings(example, "README.md", o, problems);
  EXPECT_EQ(problems, std::vector<std::string>{}) << example;
  EXPECT_EQ(o.scale, 4);
  EXPECT_FALSE(o.fullscreen);
  EXPECT_EQ(o.volume_percent, 50);
  EXPECT_FALSE(o.mute);
  EXPECT_EQ(o.speaker, SpeakerModel::Pc);
}

TEST(Settings, AMissingFileIsNoSettingsAndAnUnreadableOneIsSaid) {
  TempDir dir;
  Options o;
  std::vector<std::string> problems;
  load_settings(dir.file("none.conf"), o, problems);
  // A missing parent folder counts as a missing file too, and is no problem to report.
  load_settings(dir.file("none/deeper.conf"), o, problems);
  EXPECT_TRUE(problems.empty());
  load_settings(dir.path(), o, problems);  // a folder
  // An assertion that stops the test, because the next line indexes problems[0].
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find("Is a directory"), std::string::npos) << problems[0];
  dir.write("k.conf", text_bytes("volume = 7\n"));
  load_settings(dir.file("k.conf"), o, problems);
  EXPECT_EQ(o.volume_percent, 7);
}

struct SettingsFile {
  const char* what;
  std::string setup;  // shell commands that make korva/korva.conf in the test's folder
  std::string said;   // how standard error begins
};

TEST(Settings, OnlyARegularFileOfAFewLinesIsReadAndWhatIsQuotedIsShownEscaped) {
  TempDir dir;
  // The program run below starts in this folder, and these are the pictures it finds there.
  dir.write("screen1.bsv", picture_file(0xB800, 0, pattern_bank(0)));
  dir.write("screen2.bsv", picture_file(0xB800, 0x2000, pattern_bank(1)));
  const std::string conf = dir.file("korva/korva.conf");
  // Eleven bytes of a valid setting and then 65536 of '#', a comment: only the size, 65547 bytes,
  // gives a reason to refuse it.
  const std::string big =
      "printf 'volume = 7\\n' >korva/korva.conf && head -c 65536 /dev/zero | tr '\\0' '#' "
      ">>korva/korva.conf";
  const SettingsFile cases[] = {
      {"a FIFO, which no one writes", "mkfifo korva/korva.conf",
       "korva: " + conf + " is not a regular file, and so no settings file: it is not read\n"},
      {"larger than 64 KiB", big,
       "korva: " + conf + " is larger than 64 KiB, which no settings file is: it is not read\n"},
      {"control bytes and bytes of no UTF-8",
       "printf 'volume = 7\\n\\033[2J\\033]0;x\\007 = \\377\\n' >korva/korva.conf",
       "korva: " + conf + ":2: unknown setting '\\x1B[2J\\x1B]0;x\\x07' (known: "},
  };
  for (const SettingsFile& c : cases) {
    SCOPED_TRACE(c.what);
    // The FIFO of the first case must be gone before the next setup writes to the same name: with
    // no reader, the shell's redirection into it would block, and the timeout covers only korva.
    std::filesystem::remove_all(dir.file("korva"));
    std::filesystem::create_directory(dir.file("korva"));
    // Opening a FIFO that has no writer can block for good. The timeout turns such a hang into a
    // non-zero status, which the check of r.status then catches.
    const CommandResult r = run_command(
        c.setup + " && XDG_CONFIG_HOME='" + dir.path() + "' timeout 10 '" + bin("korva") + "' --headless --trace t.tsv",
        dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err.substr(0, c.said.size()), c.said);
    // Everything printed must be plain ASCII, so a raw escape byte from the file can't reach the
    // terminal.
    for (const char ch : r.err) EXPECT_TRUE(ch == '\n' || (ch >= ' ' && ch <= '~')) << r.err;
  }
  // Where the file is read, its first line is taken, and the rest alone is refused.
  Options o;
  std::vector<std::string> problems;
  dir.write("k.conf", text_bytes("volume = 7\n"));
  load_settings(dir.file("k.conf"), o, problems);
  EXPECT_EQ(o.volume_percent, 7);
  std::vector<std::uint8_t> large = text_bytes("volume = 9\n");
  // One byte over the limit, with the first line still a valid setting. Had any of it been
  // applied, the volume would be 9 and not the 7 read from k.conf.
  large.resize(kMostSettingsBytes + 1, '#');
  dir.write("large.conf", large);
  load_settings(dir.file("large.conf"), o, problems);
  EXPECT_EQ(o.volume_percent, 7) << "none of a file too large is taken";
  ASSERT_EQ(problems.size(), 1u);
}

TEST(PictureFolder, TheFoldersAreTriedInOrder) {
  struct Case {
    const char* what;
    std::string dir, env, installed;
    // The folders for which the search is told that they hold a picture.
    std::set<std::string> holding;
    std::string expected;
  };
  // A folder named by --dir or KORVA_DIR is taken without asking whether it holds anything: "e" is
  // chosen though only "." does. Only the current and the installed folder depend on their
  // contents, and "." is also the last resort.
  const Case cases[] = {
      {"--dir wins over everything", "d", "e", "/usr/share/korva", {".", "/usr/share/korva"}, "d"},
      {"--dir even when it holds nothing", "d", "", "", {}, "d"},
      {"KORVA_DIR next", "", "e", "/usr/share/korva", {"."}, "e"},
      {"the current folder when it holds a picture", "", "", "/usr/share/korva", {".", "/usr/share/korva"}, "."},
      {"the installed folder when it holds one", "", "", "/usr/share/korva", {"/usr/share/korva"}, "/usr/share/korva"},
      {"the current folder when nothing holds one", "", "", "/usr/share/korva", {}, "."},
      {"the current folder when no installed folder is known", "", "", "", {}, "."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The test for pictures is passed in as a function, so the order is checked without touching
    // the disk.
    const PictureFolderSearch search{c.dir, c.env, c.installed,
                                     [&](const std::string& f) { return c.holding.count(f) > 0; }};
    EXPECT_EQ(find_picture_folder(search), c.expected);
  }
}

TEST(PictureFolder, OnePictureFileInAnyCaseIsEnough) {
  TempDir dir;
  EXPECT_FALSE(folder_holds_pictures(dir.path()));
  // The extension alone is not enough; the name has to be that of one of the card's screens. The
  // content "x" is no picture, so it is the name that decides.
  dir.write("other.bsv", text_bytes("x"));
  EXPECT_FALSE(folder_holds_pictures(dir.path()));
  dir.write("SCREEN2.BSV", text_bytes("x"));
  EXPECT_TRUE(folder_holds_pictures(dir.path()));
  // A folder that doesn't exist simply holds no pictures, with no exception thrown.
  EXPECT_FALSE(folder_holds_pictures(dir.file("missing")));
}

}  // namespace
}  // namespace korva::test
