// SPDX-License-Identifier: GPL-2.0-or-later
// Card files: what a person writes, what the card then shows and plays, and every error with its place.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "capture/png_file.h"
#include "card/card_data.h"
#include "cardfile/built_ins.h"
#include "cardfile/card_build.h"
#include "cardfile/tune_check.h"
#include "support/build_tree.h"
#include "support/harness.h"

namespace korva::test {
namespace {

using namespace korva::cardfile;

// Card file text goes through parse_card_file and then build_card, and the outcome is compared
// with expected errors, bytes and pixels. The helper below folds both steps into one CardBuild: a
// parse error ends the work early and comes back in the error field, so a test need not know which
// step refused the text. The tests before the CardRun fixture call the library directly. Those
// after it mostly run the korva program in a temporary folder, where card files and pictures must
// be written before the run that reads them.
CardBuild build(const std::string& text) {
  const CardFileParse parse = parse_card_file(text, "card.korva");
  if (!parse.error.empty()) {
    CardBuild refused;
    refused.error = parse.error;
    return refused;
  }
  return build_card(parse.card, "card.korva", nullptr);
}

// In the first test text is the content of a card file; in the test of refused files it holds
// command line arguments.
struct Refusal {
  std::string text;
  std::string error;
};

TEST(CardFile, EveryErrorSaysWhereAndWhat) {
  const std::string forty(40, 'x');
  // Strings of 12.5 minutes, whole pauses at the slowest tempo: the fifth passes the hour.
  std::string pauses;
  // One p1 at t32 is four beats of 60/32 s, or 7.5 s, so a hundred make 750 s. Five such strings
  // come to 62.5 minutes and pass the hour; four come to 50.
  for (int i = 0; i < 100; ++i) pauses += "p1";
  std::string long_tune;
  for (int i = 0; i < 6; ++i) long_tune += "t32l1" + pauses + "\n";
  const Refusal cases[] = {
      {"[greeting]\n" + forty + "y\n", "card.korva:2:41: a greeting line holds 40 characters"},
      {"[greeting]\na\nb\nc\nd\ne\nf\n", "card.korva:7:1: a greeting holds 5 lines"},
      {"[greeting]\nsp\xC3\xA5"
       "ce\tbar\n",
       "card.korva:2:6: the card cannot print a tab: a greeting holds the characters 32 to 126 and the letters "
       "of the PC's Latin code page"},
      {"[greeting]\n\xE2\x82\xAC 5\n",
       "card.korva:2:1: the card cannot print '\xE2\x82\xAC': a greeting holds the characters 32 to 126 and the "
       "letters of the PC's Latin code page"},
      {"[greeting]\nab\xC3(\n", "card.korva:2:3: the file is not UTF-8 text"},
      {"# mine\n\n[tune]\nt200l4o2mn, e, e\nl2e, o9c, d\n",
       "card.korva:5: tune item 5, character 2 ('9'): an octave is 0 to 6"},
      {"[tune]\nt200, zz\n",
       "card.korva:2: tune item 2, character 1 ('z'): a command is expected: a note A to G, L, M, N, O, P, T, X, < "
       "or >"},
      {"[tune]\na, , b\n", "card.korva:2:4: an empty tune item"},
      {"[tune]\na, \"b\"\n", "card.korva:2:4: a tune item holds no double quote"},
      {"colors = 16, 0\n", "card.korva:1:10: the background is 0 to 15"},
      {"colors = 0, 2\n", "card.korva:1:13: the palette is 0 or 1"},
      {"colors = 0\n", "card.korva:1:11: colors = BACKGROUND, PALETTE: two whole numbers, 0 to 15 and 0 to 1"},
      {"lights = some\n", "card.korva:1:10: lights are 'standard' or 'picture', not 'some'"},
      {"dither = fancy  # nice\n", "card.korva:1:10: dither is 'none', 'ordered' or 'diffusion', not 'fancy'"},
      {"greeting = hi\n", "card.korva:1:1: unknown setting 'greeting': picture, colors, lights, dither or tune"},
      {"colors = 1, 1\ncolors = 2, 1\n", "card.korva:2:1: 'colors' is set twice"},
      {"just words\n", "card.korva:1:1: expected NAME = VALUE or a section ([greeting], [tune])"},
      {"[music]\n", "card.korva:1:2: unknown section [music]: a card file has [greeting] and [tune]"},
      {"tune = @nothing\n",
       "card.korva:1: no built-in tune @nothing (there are @christmas, @merry-christmas, @deck-the-halls, "
       "@auld-lang-syne, @happy-birthday)"},
      {"picture = @nothing\n",
       "card.korva:1: no built-in picture @nothing (there are @christmas, @new-year, @birthday)"},
      {"tune = @christmas\n[tune]\ne\n", "card.korva:2:1: the tune is already set by 'tune =' on line 1"},
      {"[tune]\n" + long_tune,
       "card.korva:6: tune item 5, past an hour into the tune: a tune plays for at most an hour"},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(build(c.text).error, c.error);
  }
  // Four of those strings, under the hour, are a good tune.
  const CardBuild hour = build("[tune]\n" + long_tune.substr(0, 4 * (long_tune.size() / 6)));
  // Each of the six lines is 5 + 200 + 1 = 206 characters, so the cut at 4 * 206 falls on a line
  // end and leaves four whole strings, nominally 3000 s.
  EXPECT_EQ(hour.error, "");
  EXPECT_GT(hour.seconds, 3000);
}

// Each build here gives one section and leaves out the other; what is left out has to equal the
// same field of own_card(). The first text also ends its lines with CR LF, and no CR may reach the
// greeting.
TEST(CardFile, ASectionLeftOutKeepsTheCardsOwnAndLinesAreTakenAsTheyStand) {
  const CardData& own = own_card();
  const CardBuild words = build(
      "# words only\r\n[greeting]\r\n   two  \r\n\r\nd\xC3\xA9j\xC3\xA0"
      " vu\r\n\r\n\r\n");
  ASSERT_EQ(words.error, "");
  // Leading and trailing spaces kept, the empty line kept, the empty lines at the end dropped; é and à are
  // the code page's 130 and 133.
  EXPECT_EQ(words.data.greeting, (std::vector<std::string>{"   two  ", "",
                                                           "d\x82j\x85"
                                                           " vu"}));
  EXPECT_EQ(words.data.tune_list, own.tune_list);
  EXPECT_EQ(words.data.background, 0);
  EXPECT_TRUE(words.data.picture_files[0].empty());

  // The comment after a value, the comment line and the empty line add nothing, and neither does
  // the comma that ends 'd,'. Spaces around an item are dropped. That leaves t120 and c, then d,
  // then e and f: five strings in three records.
  const CardBuild tune = build("colors = 1, 1  # blue\n[tune]\n  t120, c\n# a comment\n\nd,\n  e  ,f\n");
  ASSERT_EQ(tune.error, "");
  EXPECT_EQ(tune.data.greeting, own.greeting);
  EXPECT_EQ(tune.data.background, 1);
  EXPECT_EQ(tune.data.palette, 1);
  EXPECT_EQ(tune.strings, 5u);
  // The count in front, then a record for each line, as the card's own list is laid out.
  EXPECT_EQ(tune.data.tune_list, tune_records({{"t120", "c"}, {"d"}, {"e", "f"}}));
  // Even a list of no strings keeps its frame: two bytes in front, the two characters of ' 0', a
  // zero byte and the three bytes of the end, 8 in all.
  EXPECT_EQ(tune_records({}).size(), 2 + 2 + 1 + 3u);  // " 0" in its record, then the end
}

TEST(CardFile, TheCardsOwnDataAreItsTuneListByteForByte) {
  // The card's stored list: five records, the count first.
  const std::vector<std::uint8_t>& list = own_card().tune_list;
  const std::string text(list.begin(), list.end());
  // The length 6 is passed because the expected bytes contain zeros; a string made from the
  // literal alone would stop at the first one.
  EXPECT_EQ(text.substr(0, 6), std::string("\x0A\x00 52\x00", 6));
  EXPECT_EQ(text.substr(text.size() - 3), "\xFF\xFF\x01");
  EXPECT_EQ(check_tune(list).failed_string, 0u);
}

TEST(CardFile, EveryBuiltInTunePlaysAndEveryBuiltInPictureLightsWithItsOwnFrames) {
  for (const BuiltInTune& t : built_in_tunes()) {
    SCOPED_TRACE(t.name);
    const CardBuild b = build("tune = @" + std::string(t.name) + "\n");
    ASSERT_EQ(b.error, "");
    EXPECT_GT(b.strings, 20u);
    EXPECT_GT(b.seconds, 8.0);
  }
  // With an empty list the loop below would pass without testing anything.
  ASSERT_GE(built_in_pictures().size(), 3u);
  for (const BuiltInPicture& p : built_in_pictures()) {
    SCOPED_TRACE(p.name);
    const CardBuild b = build("picture = @" + std::string(p.name) + "\n");
    ASSERT_EQ(b.error, "");
    const std::optional<VideoMemory> own = built_in_picture(p.name);
    ASSERT_TRUE(own);
    // The files carry the picture as drawn, its corner untouched by the standard frames...
    VideoMemory loaded{};
    for (int bank = 0; bank < 2; ++bank) {
      const std::vector<std::uint8_t>& f = b.data.picture_files[static_cast<std::size_t>(bank)];
      ASSERT_EQ(f.size(), 7u + 8000u);
      // Each file is a 7-byte header and 8000 bytes of one bank, and the banks start 8192 apart.
      // The 192 bytes after each bank's pixels stay zero in loaded, so the comparison also asks
      // for zeros there in the built-in picture.
      std::copy(f.begin() + 7, f.end(), loaded.bytes.begin() + bank * 8192);
    }
    EXPECT_EQ(loaded.bytes, own->bytes);
    // ...and its three frames are three: each shows something, and no two are alike.
    std::vector<std::string> frames;
    // The frames are 6 pixels wide but start 5 apart, so columns 5 and 10 belong to two frames
    // each: 0 to 5, 5 to 10 and 10 to 15.
    for (const int left : {0, 5, 10}) {
      std::string f;
      for (int y = 0; y < 8; ++y) {
        for (int x = left; x < left + 6; ++x) f += static_cast<char>('0' + own->pixel(x, y));
      }
      EXPECT_NE(f.find_first_not_of('0'), std::string::npos) << left;
      frames.push_back(f);
    }
    EXPECT_NE(frames[0], frames[1]);
    EXPECT_NE(frames[1], frames[2]);
  }
}

TEST(CardFile, APictureInAnyColoursIsFittedToTheFourAtTheScreensShape) {
  // A photo-like picture: a colour wheel of 200 x 200 square pixels.
  RgbImage photo{200, 200, std::vector<std::uint8_t>(200 * 200 * 3)};
  // Red follows the column, 40 to 239, green the row, 30 to 229, and blue their mean, 0 to 199.
  // All stay within a byte, so no slope wraps round.
  for (std::size_t i = 0; i < photo.rgb.size(); i += 3) {
    const std::size_t p = i / 3;
    photo.rgb[i] = static_cast<std::uint8_t>(p % 200 + 40);
    photo.rgb[i + 1] = static_cast<std::uint8_t>(p / 200 + 30);
    photo.rgb[i + 2] = static_cast<std::uint8_t>((p % 200 + p / 200) / 2);
  }
  const ColorSelect colors = shown_colors(0, 0);
  std::vector<VideoMemory> made;
  for (const Dither d : {Dither::None, Dither::Ordered, Dither::Diffusion}) {
    const VideoMemory m = fit_picture(photo, colors, d);
    // Square at 4:3: 200 rows are 240 pixels wide on a screen whose pixels are 1.2 times as tall, centred.
    for (int y = 0; y < 200; ++y) {
      // The picture takes columns (320 - 240) / 2 = 40 to 279, so 39 and 280 are the first ones
      // outside it.
      EXPECT_EQ(m.pixel(39, y), 0);
      EXPECT_EQ(m.pixel(280, y), 0);
    }
    std::array<int, 4> used{};
    for (int y = 0; y < 200; ++y) {
      for (int x = 40; x < 280; ++x) ++used[m.pixel(x, y)];
    }
    // Value 0 is left out of the check. The other three must each take more than 500 of the 48,000
    // pixels, about one in a hundred.
    for (int v = 1; v < 4; ++v) EXPECT_GT(used[static_cast<std::size_t>(v)], 500) << v;
    made.push_back(m);
  }
  EXPECT_NE(made[0].bytes, made[1].bytes);
  EXPECT_NE(made[1].bytes, made[2].bytes);

  // A picture already in the four colours shown is taken pixel for pixel.
  RgbImage exact{320, 200, std::vector<std::uint8_t>(320 * 200 * 3)};
  VideoMemory expected{};
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      // Stripes 7 wide and 3 high run through the four values: x = 20, y = 10 gives (2 + 3) % 4 =
      // 1. A byte of screen memory holds four pixels, so edges 7 apart fall at different places
      // within a byte, and a wrong order of the bits would show.
      const auto v = static_cast<std::uint8_t>((x / 7 + y / 3) % 4);
      expected.set_pixel(x, y, v);
      const Rgb c = shown_colors(4, 1).rgb(v);
      const std::size_t i = (static_cast<std::size_t>(y) * 320 + static_cast<std::size_t>(x)) * 3;
      exact.rgb[i] = c.r;
      exact.rgb[i + 1] = c.g;
      exact.rgb[i + 2] = c.b;
    }
  }
  VideoMemory taken{};
  EXPECT_TRUE(take_exact(exact, shown_colors(4, 1), taken));
  // This comparison comes before the next call, which is given the same taken to write to.
  EXPECT_EQ(taken.bytes, expected.bytes);
  EXPECT_FALSE(take_exact(exact, shown_colors(0, 0), taken));  // in other colours it is a photo
}

// The card file through korva, as a person runs it.
struct CardRun : ::testing::Test {
  CommandResult korva(const std::string& args) {
    // The arguments are pasted in as shell text and dir is the working folder, so relative names
    // in args land there. --dir points at the project's assets, where the card's own pictures are
    // found.
    return run_command("'" + bin("korva") + "' --headless --dir '" + std::string(KORVA_ASSETS_DIR) + "' " + args,
                       dir.path());
  }
  // Gives what follows the event's name on each trace line of that event, in the order of the
  // file. An event line with no argument, and so no second tab, is not counted.
  std::vector<std::string> trace_events(const std::string& file, const std::string& event) {
    std::vector<std::string> found;
    const std::string text = read_file(dir.file(file));
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = text.find('\n', at);
      const std::string line = text.substr(at, end - at);
      const std::size_t tab = line.find('\t');
      // The tab after the name is part of the comparison, so a longer name that begins the same
      // does not match. For 123, tab, music, tab, x the first tab is at 3 and the argument starts
      // at 3 + 2 + 5 = 10.
      if (line.compare(tab + 1, event.size() + 1, event + "\t") == 0)
        found.push_back(line.substr(tab + 2 + event.size()));
      at = end == std::string::npos ? text.size() : end + 1;
    }
    return found;
  }
  TempDir dir;
};

// The run without --card is the reference. The trace carries times, so a card file that changes
// nothing may not shift the timing either.
TEST_F(CardRun, AnEmptyCardFileIsTheCardByteForByte) {
  dir.write("empty.korva", {});
  const CommandResult own = korva("--trace own.tsv --wav own.wav --snap end:own.bin");
  const CommandResult card = korva("--card empty.korva --trace card.tsv --wav card.wav --snap end:card.bin");
  EXPECT_EQ(card.status, own.status);
  EXPECT_EQ(card.out, own.out);
  EXPECT_EQ(card.err, own.err);
  for (const char* kind : {".tsv", ".wav", ".bin"}) {
    EXPECT_EQ(read_file(dir.file(std::string("card") + kind)), read_file(dir.file(std::string("own") + kind))) << kind;
  }
}

TEST_F(CardRun, TheCardsSequencePlaysTheFilesWordsTuneColoursAndPicture) {
  const std::string text =
      "picture = photo.png\ndither = ordered\ncolors = 1, 0\n[greeting]\n  Hyv\xC3\xA4\xC3\xA4 joulua!\n\n"
      "[tune]\nt255l8o3mn, c, d\ne\n";
  dir.write("my.korva", std::vector<std::uint8_t>(text.begin(), text.end()));
  std::vector<std::uint8_t> rgb(64 * 48 * 3);
  for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>(i * 7 % 251);
  ASSERT_EQ(write_png_rgb(dir.file("photo.png"), 64, 48, rgb.data()), "");

  const CommandResult r = korva("--card my.korva --trace t.tsv --snap light_string:corner.bin --snap end:end.png");
  EXPECT_EQ(r.status, 0) << r.err;
  // Redirected, the greeting's lines go out as the code page's bytes, each with CR LF.
  EXPECT_EQ(r.out, "  Hyv\x84\x84 joulua!\r\n");  // the empty line before [tune] is no part of it
  // One music event for each string of the tune: t255l8o3mn, c, d and e.
  EXPECT_EQ(trace_events("t.tsv", "music").size(), 4u);
  EXPECT_EQ(trace_events("t.tsv", "lights").size(), 1u + 4u);
  EXPECT_EQ(trace_events("t.tsv", "exit"), std::vector<std::string>{"0"});
  // The standard frames are in the corner as the light string begins.
  const std::string corner = read_file(dir.file("corner.bin"));
  ASSERT_EQ(corner.size(), 16384u);
  // A row takes 80 bytes at two bits a pixel, and even rows fill the first bank, so row 2 begins
  // at byte 80. 0x2A is 00 10 10 10, the pixels 0, 2, 2, 2.
  EXPECT_EQ(static_cast<std::uint8_t>(corner[80]), 0x2A);    // row 2: "0222" of the red bulb
  EXPECT_EQ(static_cast<std::uint8_t>(corner[8192]), 0x0A);  // row 1, the first odd one: "0022"
  // Shown in blue, the background of colors = 1.
  const PngImage end = read_png_rgb(dir.file("end.png"));
  ASSERT_EQ(end.error, "");
  EXPECT_EQ(end.rgb[0], 0x00);
  EXPECT_EQ(end.rgb[2], 0xAA);
}

TEST_F(CardRun, ABadCardFileIsRefusedBeforeAnythingIsWritten) {
  const std::string bad_tune = "[tune]\nt200, o9c\n";
  dir.write("tune.korva", std::vector<std::uint8_t>(bad_tune.begin(), bad_tune.end()));
  const std::string bad_picture = "\npicture = house.png\n";
  dir.write("picture.korva", std::vector<std::uint8_t>(bad_picture.begin(), bad_picture.end()));
  // The name ends in .png but the first bytes are those of a GIF: the content decides.
  dir.write("house.png", {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0});
  const std::string missing = "picture = none.png\n";
  dir.write("missing.korva", std::vector<std::uint8_t>(missing.begin(), missing.end()));
  const Refusal cases[] = {
      {"--card tune.korva", "korva: tune.korva:2: tune item 2, character 2 ('9'): an octave is 0 to 6\n"},
      {"--card picture.korva", "korva: picture.korva:2: house.png: not a PNG\n"},
      {"--card missing.korva", "korva: missing.korva:1: none.png: No such file or directory\n"},
      {"--card nofile.korva", "korva: nofile.korva: No such file or directory\n"},
      {"--check", "korva: --check checks a card file: add --card FILE\nTry 'korva --help' for more information.\n"},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.text);
    const CommandResult r = korva(c.text + " --trace t.tsv --wav w.wav");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, c.error);
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(std::filesystem::exists(dir.file("t.tsv")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("w.wav")));
  }
  // The card file and its picture are inputs, which no output may overwrite.
  const CommandResult r = korva("--card picture.korva --snap end:house.png");
  EXPECT_EQ(r.status, 2);
}

TEST_F(CardRun, CheckSaysWhatTheCardHoldsAndListNamesTheBuiltIns) {
  const std::string text = "picture = @birthday\ntune = @happy-birthday\n[greeting]\n  Happy birthday, Zo\xC3\xAB!\n";
  dir.write("b.korva", std::vector<std::uint8_t>(text.begin(), text.end()));
  // --check builds the card, prints what it holds and stops. The greeting is shown in UTF-8 again,
  // between bars that make its leading spaces visible, where a run sends code page bytes.
  const CommandResult r = korva("--card b.korva --check --trace t.tsv");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "b.korva: a good card\n"
            "picture: @birthday; the picture's own lights\n"
            "colors: 0, 0\n"
            "greeting: 1 line\n"
            "  |  Happy birthday, Zo\xC3\xAB!|\n"
            "tune: 26 strings, 10.9 seconds\n");
  EXPECT_FALSE(std::filesystem::exists(dir.file("t.tsv")));  // nothing is run
  // A picture's name from a card received is shown with the bytes a terminal acts on escaped.
  std::filesystem::copy_file(std::string(KORVA_SOURCE_DIR) + "/assets/picture.png", dir.file("a\x1b[2Jb.png"));
  // The name holds a real escape byte, and ESC [2J would clear a terminal. A file of that name
  // exists, so the check gets as far as printing it.
  const std::string odd = "picture = a\x1b[2Jb.png\n";
  dir.write("odd.korva", std::vector<std::uint8_t>(odd.begin(), odd.end()));
  const CommandResult named = korva("--card odd.korva --check");
  EXPECT_EQ(named.status, 0) << named.err;
  EXPECT_NE(named.out.find("picture: a\\x1B[2Jb.png, in the card's four colours;"), std::string::npos) << named.out;
  const CommandResult list = korva("--list");
  EXPECT_EQ(list.status, 0);
  for (const char* name : {"@new-year", "@birthday", "@deck-the-halls", "@auld-lang-syne"}) {
    EXPECT_NE(list.out.find(name), std::string::npos) << name;
  }
}

TEST_F(CardRun, APictureInTheFourColoursIsTakenPixelForPixel) {
  // The card's own picture (a palette PNG, as the project draws its pictures) gives the card's own files.
  const std::string text = "picture = " + std::string(KORVA_SOURCE_DIR) + "/assets/picture.png\nlights = picture\n";
  dir.write("own.korva", std::vector<std::uint8_t>(text.begin(), text.end()));
  const CommandResult own = korva("--snap light_string:own.bin");
  const CommandResult card = korva("--card own.korva --snap light_string:card.bin");
  EXPECT_EQ(card.status, 0) << card.err;
  EXPECT_EQ(card.out, own.out);
  EXPECT_EQ(read_file(dir.file("card.bin")), read_file(dir.file("own.bin")));
}

TEST_F(CardRun, KorvaBsvFitsAPictureAsACardFileDoes) {
  std::vector<std::uint8_t> rgb(90 * 70 * 3);
  for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>(i * 13 % 256);
  ASSERT_EQ(write_png_rgb(dir.file("in.png"), 90, 70, rgb.data()), "");
  const PngImage png = read_png_rgb(dir.file("in.png"));
  for (const char* dither : {"none", "ordered", "diffusion"}) {
    SCOPED_TRACE(dither);
    const CommandResult r = run_command(
        "'" + bin("korva-bsv") + "' from-png --fit --dither " + dither + " in.png s1.bsv s2.bsv", dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    CardFileParse parse = parse_card_file("picture = in.png\ndither = " + std::string(dither) + "\n", "c.korva");
    const RgbImage image{png.width, png.height, png.rgb};
    // The picture is handed over already read, where the build helper passes null. The files it
    // gives must match those the program wrote, header included, for each dither.
    const CardBuild card = build_card(parse.card, "c.korva", &image);
    ASSERT_EQ(card.error, "");
    EXPECT_EQ(read_file(dir.file("s1.bsv")),
              std::string(card.data.picture_files[0].begin(), card.data.picture_files[0].end()));
    EXPECT_EQ(read_file(dir.file("s2.bsv")),
              std::string(card.data.picture_files[1].begin(), card.data.picture_files[1].end()));
  }
  // Without --fit only the card's own kind of picture is taken, as before.
  const CommandResult plain = run_command("'" + bin("korva-bsv") + "' from-png in.png s1.bsv s2.bsv", dir.path());
  // A picture of 90 x 70 in many colours is refused with status 1; --dither without --fit is a
  // misuse of the options and gives 2.
  EXPECT_EQ(plain.status, 1);
  EXPECT_EQ(run_command("'" + bin("korva-bsv") + "' from-png --dither none in.png a b", dir.path()).status, 2);
}

}  // namespace
}  // namespace korva::test
