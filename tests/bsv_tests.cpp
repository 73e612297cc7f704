// SPDX-License-Identifier: GPL-2.0-or-later
// korva-bsv, run as the program it is: the picture files it writes, the PNGs it renders, and what it says
// about input it cannot use.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "capture/png_file.h"
#include "support/build_tree.h"
#include "support/harness.h"

namespace korva::test {
namespace {

// Runs the korva-bsv executable through the shell, with its files in a temporary directory of each
// test's own, and judges it by exit status, by what it prints and by the files it leaves. The
// helpers make the input (patterned pictures, picture files, a PNG with a false size) and read
// results back into byte vectors that can be compared whole. What is right comes from the display
// memory code, render_screen and, for odd headers and lengths, a run of the card on the same two
// files. The refusal and file-safety tests are tables of cases, and each case must hold with the
// directory as the earlier ones left it.
struct ToolRun {
  int status = -1;  // -1 when the program did not exit by itself (a crash)
  std::string out;
  std::string err;
};

// Wraps an argument in single quotes, inside which the shell takes every character literally but
// the single quote itself. That one closes the quotes, adds an escaped quote and opens them again:
// it's becomes 'it'\''s'.
std::string quoted(const std::string& s) {
  std::string q = "'";
  for (const char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// A file that cannot be opened reads as empty, just as an empty one does, so callers that must
// tell the two apart need a check of their own.
std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The conversion from char works modulo 256, so a byte such as FD hex comes out right where char
// is signed too.
std::vector<std::uint8_t> read_bytes(const std::string& path) {
  const std::string text = read_text(path);
  return {text.begin(), text.end()};
}

// Both output streams go to files in the test's directory, which the next call with the same
// directory overwrites; they are therefore read back before returning. Each argument is quoted on
// its own, so spaces in the temporary path cannot split it.
ToolRun run_bsv(const TempDir& dir, const std::vector<std::string>& args) {
  std::string command = quoted(std::string(KORVA_BIN_DIR) + "/korva-bsv");
  for (const std::string& a : args) command += " " + quoted(a);
  command += " >" + quoted(dir.file("tool.out")) + " 2>" + quoted(dir.file("tool.err"));
  const int raw = std::system(command.c_str());
  ToolRun run;
  // std::system returns a wait status, not the exit code: on Linux an exit with 2 arrives as 512,
  // and WEXITSTATUS takes the 2 out of it. The value -1 means that no shell could be started, and
  // must be ruled out before the macros look at it.
  if (raw != -1 && WIFEXITED(raw)) run.status = WEXITSTATUS(raw);
  run.out = read_text(dir.file("tool.out"));
  run.err = read_text(dir.file("tool.err"));
  return run;
}

// A picture using all four values in every position within a byte, different in every row.
std::uint8_t pattern_value(int x, int y) { return static_cast<std::uint8_t>((x + x / 4 + 3 * y + (x * y) / 7) % 4); }

// Rows from the top, three bytes a pixel. The colours come from the same ColorSelect{0} that
// rendered() uses, so pictures made here and screens rendered there can be compared byte for byte.
std::vector<std::uint8_t> card_rgb(std::uint8_t (*value)(int, int)) {
  std::vector<std::uint8_t> rgb;
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      const Rgb c = ColorSelect{0}.rgb(value(x, y));
      rgb.insert(rgb.end(), {c.r, c.g, c.b});
    }
  }
  return rgb;
}

// An ASSERT needs a function that returns void, and leaves only this helper: a failed write is
// recorded as a failure, but the calling test goes on.
void write_png(const std::string& path, int width, int height, const std::vector<std::uint8_t>& rgb) {
  ASSERT_EQ(write_png_rgb(path, width, height, rgb.data()), "");
}

// A PNG of a few hundred bytes whose header claims width x height RGB pixels, with the first of its rows.
std::vector<std::uint8_t> png_claiming(std::uint32_t width, std::uint32_t height) {
  // The signature, the chunk layout and the checksums are all genuine, so that the claimed size is
  // the thing left to refuse.
  std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // Most significant byte first, as PNG stores its numbers: 16384 is 4000 hex and becomes 00 00 40
  // 00.
  auto be32 = [](std::vector<std::uint8_t>& v, std::uint32_t x) {
    for (int shift = 24; shift >= 0; shift -= 8) v.push_back(static_cast<std::uint8_t>(x >> shift));
  };
  // A chunk's length counts its data alone, while its checksum covers the type and the data; hence
  // the joined copy in `typed`, which serves both the sum and the output.
  auto chunk = [&](const char* type, const std::vector<std::uint8_t>& data) {
    be32(out, static_cast<std::uint32_t>(data.size()));
    std::vector<std::uint8_t> typed(type, type + 4);
    typed.insert(typed.end(), data.begin(), data.end());
    out.insert(out.end(), typed.begin(), typed.end());
    be32(out, static_cast<std::uint32_t>(::crc32(0, typed.data(), static_cast<uInt>(typed.size()))));
  };
  std::vector<std::uint8_t> header;
  be32(header, width);
  be32(header, height);
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB, not interlaced
  chunk("IHDR", header);
  // For a claimed width of 16384 a row takes 1 + 3 * 16384 = 49,153 bytes, its filter byte first,
  // so these 65,536 hold one whole row and part of the next.
  const std::vector<std::uint8_t> rows(64 * 1024, 0);
  // `size` goes into compress as the room available and comes out as the length written;
  // compressBound gives room enough for the worst case.
  uLongf size = compressBound(static_cast<uLong>(rows.size()));
  std::vector<std::uint8_t> packed(size);
  ::compress(packed.data(), &size, rows.data(), static_cast<uLong>(rows.size()));
  // Without this cut the unused end of the buffer would be stored in the chunk as data.
  packed.resize(size);
  chunk("IDAT", packed);
  chunk("IEND", {});
  return out;
}

// The expected pixels for a given display memory, as a vector so that they compare directly with
// what png_pixels returns.
std::vector<std::uint8_t> rendered(const VideoMemory& memory) {
  ScreenImage image{};
  render_screen(memory, ColorSelect{0}, image);
  return {image.begin(), image.end()};
}

// EXPECT and not ASSERT, since the function returns a value. After an unreadable file the test
// carries on with whatever pixels there are, and the failure is already recorded.
std::vector<std::uint8_t> png_pixels(const std::string& path) {
  const PngImage png = read_png_rgb(path);
  EXPECT_EQ(png.error, "");
  EXPECT_EQ(png.width, kScreenWidth);
  EXPECT_EQ(png.height, kScreenHeight);
  return png.rgb;
}

// The expected files are cut from a VideoMemory drawn pixel by pixel, so the test does not repeat
// the packing of pixels into bytes or the split into even and odd rows.
TEST(Bsv, FromPngWritesEachBankAsSavedFromTheDisplayMemory) {
  TempDir dir;
  write_png(dir.file("in.png"), kScreenWidth, kScreenHeight, card_rgb(pattern_value));
  const ToolRun run = run_bsv(dir, {"from-png", dir.file("in.png"), dir.file("one.bsv"), dir.file("two.bsv")});
  ASSERT_EQ(run.status, 0) << run.err;

  VideoMemory expected;
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) expected.set_pixel(x, y, pattern_value(x, y));
  }
  // A bank holds 100 rows of 80 bytes (320 pixels, four to a byte): 8,000 bytes, 1F40 hex. What
  // lies in the bank beyond them is not part of the file.
  const std::vector<std::uint8_t> even(expected.bytes.begin(), expected.bytes.begin() + 8000);
  const std::vector<std::uint8_t> odd(expected.bytes.begin() + kBankSize, expected.bytes.begin() + kBankSize + 8000);
  // Marker FD, segment B800, offset 0 or 2000 hex, length 1F40 hex: low bytes first.
  EXPECT_EQ(read_bytes(dir.file("one.bsv")), picture_file(0xB800, 0, even));
  EXPECT_EQ(read_bytes(dir.file("two.bsv")), picture_file(0xB800, 0x2000, odd));
}

// The second source is a picture from the source tree. It passes only while every pixel has
// exactly one of the card's colours, because from-png without --fit refuses others.
TEST(Bsv, PngToFilesToPngIsTheIdentity) {
  TempDir dir;
  const std::string sources[] = {dir.file("pattern.png"), std::string(KORVA_SOURCE_DIR) + "/assets/picture.png"};
  write_png(sources[0], kScreenWidth, kScreenHeight, card_rgb(pattern_value));
  for (const std::string& source : sources) {
    SCOPED_TRACE(source);
    ASSERT_EQ(run_bsv(dir, {"from-png", source, dir.file("a.bsv"), dir.file("b.bsv")}).status, 0);
    const ToolRun back = run_bsv(dir, {"to-png", dir.file("a.bsv"), dir.file("b.bsv"), dir.file("back.png")});
    ASSERT_EQ(back.status, 0) << back.err;
    // A complete pair with ordinary headers must draw no remark, not merely succeed.
    EXPECT_EQ(back.err, "");
    // Pixels are compared and not the PNG files, since the same picture can be compressed into
    // different bytes.
    EXPECT_EQ(png_pixels(dir.file("back.png")), png_pixels(source));
  }
}

// Whole files are compared, headers included. That works because these two start with the header
// from-png writes itself (segment B800, offsets 0 and 2000 hex); a PNG has no place to carry any
// other header through.
TEST(Bsv, FilesToPngToFilesIsTheIdentity) {
  TempDir dir;
  dir.write("one.bsv", picture_file(0xB800, 0, pattern_bank(0)));
  dir.write("two.bsv", picture_file(0xB800, 0x2000, pattern_bank(1)));
  ASSERT_EQ(run_bsv(dir, {"to-png", dir.file("one.bsv"), dir.file("two.bsv"), dir.file("p.png")}).status, 0);
  ASSERT_EQ(run_bsv(dir, {"from-png", dir.file("p.png"), dir.file("a.bsv"), dir.file("b.bsv")}).status, 0);
  EXPECT_EQ(read_bytes(dir.file("a.bsv")), read_bytes(dir.file("one.bsv")));
  EXPECT_EQ(read_bytes(dir.file("b.bsv")), read_bytes(dir.file("two.bsv")));
}

// to-png must show what the card shows after loading the same two files, whatever their headers say.
TEST(Bsv, ToPngShowsThePairAsTheCardLoadsIt) {
  // The fill bytes 1B and E4 hex hold the four pixel values in opposite orders, so it shows which
  // file a byte came from. From offset 0, 9,000 bytes run 808 past 2000 hex (8,192), where the odd
  // rows begin; the short bank's 100 bytes fill one row and a quarter of the next.
  const std::vector<std::uint8_t> long_bank(9'000, 0x1B);  // runs past its bank
  const std::vector<std::uint8_t> short_bank(100, 0xE4);
  struct Case {
    const char* what;
    std::vector<std::uint8_t> first, second;
    const char* remark;  // what to-png remarks on, or empty
  } cases[] = {
      {"headers saved from elsewhere, another marker", picture_file(0x1234, 0x5678, pattern_bank(0), 0x00),
       picture_file(0xA000, 0, pattern_bank(1)), "marker is 00 hex"},
      {"the banks the other way round in the headers", picture_file(0xB800, 0x2000, pattern_bank(0)),
       picture_file(0xB800, 0, pattern_bank(1)), ""},
      {"a short bank leaves the rest black", picture_file(0xB800, 0, short_bank),
       picture_file(0xB800, 0x2000, pattern_bank(1)), "holds 100 data bytes"},
      {"a long first bank runs on into the odd rows", picture_file(0xB800, 0, long_bank),
       picture_file(0xB800, 0x2000, short_bank), "holds 9000 data bytes"},
      {"a long second bank runs off the end", picture_file(0xB800, 0, pattern_bank(0)),
       picture_file(0xB800, 0x2000, long_bank), "holds 9000 data bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The harness brings no pictures, and the two files under test go in under the names
    // screen1.bsv and screen2.bsv before the card runs.
    Harness h({.with_pictures = false});
    h.dir.write("screen1.bsv", c.first);
    h.dir.write("screen2.bsv", c.second);
    ASSERT_EQ(h.run_card(), 0);
    // The display memory as logged at this point of the card's run is the standard for to-png. The
    // check for null must stop the test here, because the pointer is dereferenced below.
    const VideoMemory* loaded = h.log.screen_at("light_string");
    ASSERT_NE(loaded, nullptr);

    const ToolRun run =
        run_bsv(h.dir, {"to-png", h.dir.file("screen1.bsv"), h.dir.file("screen2.bsv"), h.dir.file("p.png")});
    // Odd headers and lengths are remarked on, not refused: every case must exit with 0 and still
    // write the picture.
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(png_pixels(h.dir.file("p.png")), rendered(*loaded));
    if (*c.remark) {
      EXPECT_NE(run.err.find(c.remark), std::string::npos) << run.err;
    }
  }
}

TEST(Bsv, InfoPrintsTheHeaderFields) {
  TempDir dir;
  std::vector<std::uint8_t> file = picture_file(0x1234, 0x5678, {1, 2, 3}, 0x7E);
  // The length field says 3, so these two bytes lie after the data: 7 of header, 3 of data and 2
  // more make the 12 that info must report.
  file.insert(file.end(), {9, 9});
  dir.write("f.bsv", file);
  const ToolRun run = run_bsv(dir, {"info", dir.file("f.bsv")});
  ASSERT_EQ(run.status, 0) << run.err;
  for (const char* line : {"marker   7E hex", "segment  1234 hex", "offset   5678 hex (22136)", "length   0003 hex (3)",
                           "size     12 bytes, 2 of them after the data"}) {
    EXPECT_NE(run.out.find(line), std::string::npos) << line << "\nin:\n" << run.out;
  }
}

// Help that was asked for goes to standard output with status 0, whereas a usage error is reported
// on standard error with status 2.
TEST(Bsv, HelpExplainsEveryCommand) {
  TempDir dir;
  const ToolRun run = run_bsv(dir, {"--help"});
  EXPECT_EQ(run.status, 0);
  for (const char* command :
       {"to-png SCREEN1 SCREEN2 OUT.png", "from-png [--fit [--dither KIND]] IN.png SCREEN1 SCREEN2", "info FILE"}) {
    EXPECT_NE(run.out.find(command), std::string::npos) << command;
  }
}

TEST(Bsv, RefusesBadUsageAndUnusableInput) {
  TempDir dir;
  write_png(dir.file("good.png"), kScreenWidth, kScreenHeight, card_rgb(pattern_value));
  // One column too many here and one row too few below, so that a size check off by one would
  // show.
  write_png(dir.file("wide.png"), 321, 200, std::vector<std::uint8_t>(321 * 200 * 3));
  write_png(dir.file("low.png"), 320, 199, std::vector<std::uint8_t>(320 * 199 * 3));
  std::vector<std::uint8_t> foreign = card_rgb(pattern_value);
  // Three bytes a pixel, rows from the top: pixel (200, 3) starts at (3 * 320 + 200) * 3 = 3,480.
  auto paint = [&](int x, int y, Rgb c) {
    const auto i = static_cast<std::size_t>(y * kScreenWidth + x) * 3;
    foreign[i] = c.r, foreign[i + 1] = c.g, foreign[i + 2] = c.b;
  };
  // The message must name the first foreign pixel row by row: (200, 3) is number 1,160 and (17,
  // 40) number 12,817. A scan column by column would meet x = 17 first and fail the case.
  paint(17, 40, {0xFF, 0xFF, 0xFF});
  paint(200, 3, {0x00, 0xAA, 0x01});  // earlier in reading order, and only just off the card's green
  write_png(dir.file("foreign.png"), kScreenWidth, kScreenHeight, foreign);
  dir.write("text.png", {'h', 'e', 'l', 'l', 'o', '\n'});
  dir.write("huge.png", png_claiming(16384, 16384));
  dir.write("good.bsv", picture_file(0xB800, 0, pattern_bank(0)));
  // Marker, segment and offset are there, but the two length bytes are missing: 5 of the 7.
  dir.write("stub.bsv", {0xFD, 0x00, 0xB8, 0x00, 0x00});
  std::vector<std::uint8_t> cut = picture_file(0xB800, 0, pattern_bank(0));
  // The header still promises 8,000 bytes, and 7,999 follow.
  cut.pop_back();
  dir.write("cut.bsv", cut);
  std::filesystem::create_directory(dir.file("folder"));

  // None of these exists at the start, and no case may create `a` or `out`, which the loop checks
  // after every run.
  const std::string a = dir.file("a.bsv"), b = dir.file("b.bsv"), out = dir.file("out.png");
  struct Case {
    const char* what;
    std::vector<std::string> args;
    // 2 when the command line itself is wrong, 1 when an input cannot be used. "to-png short of an
    // argument" names two files that do not exist and still expects 2: the arguments are judged
    // before any file is.
    int status;
    std::vector<std::string> said;  // each must appear in the message
  } cases[] = {
      {"no command", {}, 2, {"command"}},
      {"an unknown command", {"convert"}, 2, {"unknown command 'convert'"}},
      {"an unknown option", {"to-png", "-x", b, out}, 2, {"unknown option '-x'"}},
      {"to-png short of an argument", {"to-png", a, b}, 2, {"to-png takes 3 arguments"}},
      {"from-png with one too many", {"from-png", dir.file("good.png"), a, b, out}, 2, {"from-png takes 3"}},
      {"info without a file", {"info"}, 2, {"info takes 1 argument"}},
      {"a PNG too wide", {"from-png", dir.file("wide.png"), a, b}, 1, {"321 x 200", "not 320 x 200"}},
      {"a PNG too low", {"from-png", dir.file("low.png"), a, b}, 1, {"320 x 199"}},
      {"a colour not the card's", {"from-png", dir.file("foreign.png"), a, b}, 1, {"pixel (200, 3)", "00AA01"}},
      {"a file that is no PNG", {"from-png", dir.file("text.png"), a, b}, 1, {"not a PNG"}},
      // 768 MB if it were believed: refused before any of it is decoded.
      {"a PNG that claims 16384 x 16384", {"from-png", dir.file("huge.png"), a, b}, 1, {"16384 x 16384", "not 320"}},
      {"a PNG that is not there", {"from-png", dir.file("none.png"), a, b}, 1, {"cannot open", "none.png"}},
      {"a header cut short",
       {"to-png", dir.file("stub.bsv"), dir.file("good.bsv"), out},
       1,
       {"stub.bsv", "header is short: 5 of its 7 bytes"}},
      {"data cut short",
       {"to-png", dir.file("good.bsv"), dir.file("cut.bsv"), out},
       1,
       {"cut.bsv", "data are short", "gives 8000 bytes, 7999 follow"}},
      {"a picture file that is not there",
       {"to-png", dir.file("none.bsv"), dir.file("good.bsv"), out},
       1,
       {"cannot open", "none.bsv"}},
      {"a folder for a picture file", {"to-png", dir.file("good.bsv"), dir.file("folder"), out}, 1, {"directory"}},
      {"info of a header cut short", {"info", dir.file("stub.bsv")}, 1, {"header is short"}},
      {"info of data cut short", {"info", dir.file("cut.bsv")}, 1, {"data are short"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ToolRun run = run_bsv(dir, c.args);
    EXPECT_EQ(run.status, c.status) << run.err;
    for (const std::string& s : c.said) EXPECT_NE(run.err.find(s), std::string::npos) << s << "\nin: " << run.err;
    // Refused input writes nothing.
    EXPECT_FALSE(std::filesystem::exists(a));
    EXPECT_FALSE(std::filesystem::exists(out));
  }
}

TEST(Bsv, ReadsOnlyTheHeaderAndItsDataOfARegularFile) {
  TempDir dir;
  dir.write("good.bsv", picture_file(0xB800, 0x2000, pattern_bank(1)));
  // Opening a FIFO for reading normally waits until someone opens it for writing, and nobody does
  // here, so the refusal must come without such a wait.
  ASSERT_EQ(::mkfifo(dir.file("fifo.bsv").c_str(), 0600), 0);
  // 20 GB that are almost all a hole: a picture file's header and bank, then nothing ever read.
  dir.write("huge.bsv", picture_file(0xB800, 0, pattern_bank(0)));
  // The length grows without data being written. After 7 bytes of header and 8,000 of data,
  // 20,000,000,000 - 8,007 = 19,999,991,993 bytes are left over, the number info must print.
  ASSERT_EQ(::truncate(dir.file("huge.bsv").c_str(), 20'000'000'000), 0);
  const std::string out = dir.file("out.png");
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int status;
    const char* said;  // on standard output or standard error
  } cases[] = {
      {"info of a device", {"info", "/dev/zero"}, 1, "/dev/zero is not a regular file"},
      {"info of a FIFO", {"info", dir.file("fifo.bsv")}, 1, "fifo.bsv is not a regular file"},
      {"to-png of a device", {"to-png", "/dev/zero", dir.file("good.bsv"), out}, 1, "/dev/zero is not a regular file"},
      {"to-png of a FIFO", {"to-png", dir.file("good.bsv"), dir.file("fifo.bsv"), out}, 1, "is not a regular file"},
      {"info of a huge file", {"info", dir.file("huge.bsv")}, 0, "20000000000 bytes, 19999991993 of them after"},
      {"to-png of a huge file", {"to-png", dir.file("huge.bsv"), dir.file("good.bsv"), out}, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto started = std::chrono::steady_clock::now();
    const ToolRun run = run_bsv(dir, c.args);
    // A generous limit for a slow machine, yet one that reading all 20 GB should overrun. The
    // steady clock keeps changes of the system time out of the measurement.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_EQ(run.status, c.status) << run.err;
    // The two streams are joined because info answers on standard output while refusals go to
    // standard error.
    EXPECT_NE((run.out + run.err).find(c.said), std::string::npos) << run.out << run.err;
  }
}

TEST(Bsv, FromPngWritesBothFilesOrLeavesBothAsTheyWere) {
  TempDir dir;
  write_png(dir.file("in.png"), kScreenWidth, kScreenHeight, card_rgb(pattern_value));
  const std::string png = read_text(dir.file("in.png"));
  // An earlier output with known contents: a failed run must leave it as it was, even where it is
  // the first output and only the second cannot be written.
  dir.write("old.bsv", {'o', 'l', 'd'});
  // The arguments are relative and the program runs inside the directory, so in.png and ./in.png
  // are two spellings of one file: comparing names as text would miss the clash. In the last case
  // old.bsv is no picture and a.bsv does not exist, yet the status is 2, so the clash is reported
  // ahead of unusable input.
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int status;
    const char* said;
  } cases[] = {
      {"the input as the first output", {"from-png", "in.png", "in.png", "b.bsv"}, 2, "the output in.png is the input"},
      {"the input as the second output", {"from-png", "in.png", "a.bsv", "./in.png"}, 2, "is the input in.png"},
      {"one file for both outputs", {"from-png", "in.png", "a.bsv", "./a.bsv"}, 2, "are one file"},
      {"the second output cannot be written",
       {"from-png", "in.png", "old.bsv", "no/such/b.bsv"},
       1,
       "cannot write no/such/b.bsv: No such file or directory"},
      {"nor the second new", {"from-png", "in.png", "a.bsv", "no/such/b.bsv"}, 1, "cannot write no/such/b.bsv"},
      {"an input as the PNG", {"to-png", "old.bsv", "a.bsv", "old.bsv"}, 2, "the output old.bsv is the input"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The program starts only if the change of directory succeeded. Its messages go to an absolute
    // path, the same file for every case, which is why the count below stays the same.
    std::string command = "cd " + quoted(dir.path()) + " && " + quoted(std::string(KORVA_BIN_DIR) + "/korva-bsv");
    for (const std::string& a : c.args) command += " " + quoted(a);
    command += " 2>" + quoted(dir.file("tool.err"));
    const int raw = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), c.status);
    EXPECT_NE(read_text(dir.file("tool.err")).find(c.said), std::string::npos) << read_text(dir.file("tool.err"));
    EXPECT_EQ(read_text(dir.file("in.png")), png);
    EXPECT_EQ(read_text(dir.file("old.bsv")), "old");
    EXPECT_FALSE(std::filesystem::exists(dir.file("a.bsv")));
    // Counting every entry also finds temporary files under names the test cannot know.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++files;
    EXPECT_EQ(files, 3u) << "in.png, old.bsv and tool.err: nothing left half-written";
  }
}

TEST(Bsv, AnOutputIsWrittenWhereItLeadsAndADeviceOrFifoIsWrittenTo) {
  TempDir dir;
  write_png(dir.file("in.png"), kScreenWidth, kScreenHeight, card_rgb(pattern_value));
  const std::string bsv = quoted(std::string(KORVA_BIN_DIR) + "/korva-bsv");
  auto run = [&](const std::string& command) {
    const int raw = std::system(("cd " + quoted(dir.path()) + " && " + command).c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  };
  // An ordinary run first, whose three files are the reference: each case below must deliver the
  // same bytes by another route.
  ASSERT_EQ(run(bsv + " from-png in.png a.bsv b.bsv && " + bsv + " to-png a.bsv b.bsv out.png"), 0);
  const std::string bank[2] = {read_text(dir.file("a.bsv")), read_text(dir.file("b.bsv"))};
  const std::string png = read_text(dir.file("out.png"));
  const bool root = ::geteuid() == 0;
  struct Case {
    const char* what;
    // The links are made before their targets exist, so the program has to create the file a link
    // leads to. The FIFO needs a reader that outlives this shell, hence the cat in the background;
    // the timeout ends it should no writer ever come.
    const char* setup;
    // The short sleep after writing to the FIFO gives cat time to put the last bytes into `got`
    // before the test reads it.
    const char* command;  // BSV stands for the program
    const char* file;     // what the first output leads to, which holds what was written
    const char* holds;    // a (the first bank), png
    bool root_only;       // a device node can be made only by root
  } cases[] = {
      {"a link as the first output", "ln -s t1.bsv l1.bsv", "BSV from-png in.png l1.bsv b2.bsv", "t1.bsv", "a", false},
      {"a link as the PNG", "ln -s t.png l.png", "BSV to-png a.bsv b.bsv l.png", "t.png", "png", false},
      {"a FIFO as the first output", "mkfifo f.bsv && (timeout 10 cat f.bsv >got 2>/dev/null &)",
       "BSV from-png in.png f.bsv b3.bsv && sleep 0.2", "got", "a", false},
      {"a device as the first output", "mknod d.bsv c 1 3", "BSV from-png in.png d.bsv b4.bsv", "", "", true},
      {"a device as the PNG", "mknod d.png c 1 3", "BSV to-png a.bsv b.bsv d.png", "", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Passes over this case alone, so that the others are still tested without root.
    if (c.root_only && !root) continue;
    std::string command = c.command;
    // The search is case-sensitive, so it finds the capital placeholder and not the .bsv of a file
    // name. The path put in is already quoted.
    command.replace(command.find("BSV"), 3, bsv);
    ASSERT_EQ(run(c.setup), 0);
    EXPECT_EQ(run(command), 0);
    if (*c.file != 0) {
      EXPECT_EQ(read_text(dir.file(c.file)), std::string(c.holds) == "a" ? bank[0] : png);
    }
  }
  // Links, the FIFO and the devices are what they were; the other outputs are new files.
  for (const char* link : {"l1.bsv", "l.png"}) EXPECT_TRUE(std::filesystem::is_symlink(dir.file(link))) << link;
  // Putting a finished file in place by renaming it over the path would leave a regular file here,
  // and likewise in place of the links and the devices.
  EXPECT_TRUE(std::filesystem::is_fifo(dir.file("f.bsv")));
  if (root) {
    // The device cases read nothing back, so beyond the exit status this check is what shows that
    // the node was written to and not replaced.
    EXPECT_TRUE(std::filesystem::is_character_file(dir.file("d.bsv")));
    EXPECT_TRUE(std::filesystem::is_character_file(dir.file("d.png")));
    // b4.bsv comes from a case that runs only as root, so it is checked here and not in the loop
    // below. The second bank must arrive whole although the first went to a device.
    EXPECT_EQ(read_text(dir.file("b4.bsv")), bank[1]);
  }
  for (const char* second : {"b2.bsv", "b3.bsv"}) EXPECT_EQ(read_text(dir.file(second)), bank[1]) << second;
}

}  // namespace
}  // namespace korva::test
