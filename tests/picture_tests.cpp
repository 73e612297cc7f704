// SPDX-License-Identifier: GPL-2.0-or-later
// Loading picture files into the display memory, and every way a load can fail.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "screen/picture.h"
#include "screen/screen_mode.h"
#include "support/harness.h"

namespace korva::test {
namespace {

// A harness in the card's graphics mode, with the display memory as the load segment.
struct Loading : ::testing::Test {
  // Each test gets a fresh fixture, so display memory written by one test never reaches the next.
  // A test that needs another load segment sets it over this one.
  Loading() : h(HarnessSetup{.with_pictures = false}) {
    set_screen_mode(h.rt, 1);
    set_video_segment(h.rt, kVideoSegment);
  }
  // The error a load raises, or 0.
  MessageId load(std::string_view name, std::optional<std::uint16_t> offset = 0) {
    // A ProgramEnd becomes its message number here, so a failing load can be compared like a value
    // and the test goes on to look at memory. The default offset of 0 counts as an offset given;
    // only std::nullopt leaves the place to the file's header.
    try {
      load_picture(h.rt, name, offset);
    } catch (const ProgramEnd& e) {
      return e.identifier();
    }
    return 0;
  }
  // This is a reference to the live memory, so a test that compares before and after must copy it
  // into a VideoMemory of its own first.
  const VideoMemory& memory() const { return h.platform.machine.video().memory; }
  Harness h;
};

TEST_F(Loading, TheOffsetGivenOverridesTheHeadersAndTheMarkerIsNotExamined) {
  const std::vector<std::uint8_t> data = {1, 2, 3, 4};
  h.dir.write("p.bsv", picture_file(0x1234, 0x4321, data, /*marker=*/0x00));
  EXPECT_EQ(load("p.bsv", 100), 0);
  // Bytes 99 and 104 border the four loaded at 100 to 103; both staying 0 shows that the load
  // neither starts early nor runs on.
  EXPECT_EQ(memory().bytes[99], 0);
  EXPECT_EQ(memory().bytes[100], 1);
  EXPECT_EQ(memory().bytes[103], 4);
  EXPECT_EQ(memory().bytes[104], 0);
}

TEST_F(Loading, WithoutAnOffsetTheHeaderSaysWhere) {
  h.dir.write("p.bsv", picture_file(0xB800, 0x2000, {9, 8}));
  EXPECT_EQ(load("p.bsv", std::nullopt), 0);
  EXPECT_EQ(memory().bytes[0x2000], 9);
  EXPECT_EQ(memory().bytes[0x2001], 8);
}

TEST_F(Loading, BytesOutsideTheDisplayMemoryAreDropped) {
  std::vector<std::uint8_t> data(16);
  // Each byte is its index plus 1, so a value in memory tells which source byte landed there, and
  // 0 means untouched.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i + 1);
  // From 8 bytes before the display memory's end: 8 land, 8 are dropped.
  h.dir.write("p.bsv", picture_file(0xB800, 0x4000 - 8, data));
  EXPECT_EQ(load("p.bsv", std::nullopt), 0);
  EXPECT_EQ(memory().bytes[0x3FF8], 1);
  EXPECT_EQ(memory().bytes[0x3FFF], 8);
  // The program's own data area is not the display memory: nothing lands.
  set_video_segment(h.rt, kDataSegment);
  const VideoMemory before = memory();
  // The header still names 0xB800, yet an offset given goes with the segment just set, so the
  // display stays as it was.
  EXPECT_EQ(load("p.bsv", 0), 0);
  EXPECT_EQ(memory().bytes, before.bytes);
}

TEST_F(Loading, APictureLongerThanABankRunsOnIntoTheNext) {
  std::vector<std::uint8_t> data(8193, 0x11);
  data[8192] = 0x77;
  h.dir.write("p.bsv", picture_file(0xB800, 0, data));
  EXPECT_EQ(load("p.bsv", 0), 0);
  EXPECT_EQ(memory().bytes[8192], 0x77);
  // Odd rows start at byte 8192. 0x77 is 01 11 01 11 in two-bit pixels, leftmost first, so the
  // first pixel is 1; the 0x11 filling would give 0.
  EXPECT_EQ(memory().pixel(0, 1), 1);  // the start of row 1
}

TEST_F(Loading, TheFileMustHoldItsHeaderAndItsLength) {
  const std::vector<std::uint8_t> data = {5, 6, 7, 8};
  std::vector<std::uint8_t> whole = picture_file(0xB800, 0, data);

  h.dir.write("exact.bsv", whole);
  EXPECT_EQ(load("exact.bsv"), 0);

  std::vector<std::uint8_t> longer = whole;
  longer.push_back(0xEE);
  h.dir.write("longer.bsv", longer);
  // The loads that write data in this test go to offsets 0, 200 and 300, so no check can pass on
  // bytes left by an earlier one. Here the data fills 200 to 203, and the extra 0xEE would show at
  // 204.
  EXPECT_EQ(load("longer.bsv", 200), 0);
  EXPECT_EQ(memory().bytes[204], 0) << "bytes after the data are never read";

  // One byte short: the bytes that were read stay, and the load fails after closing the file.
  std::vector<std::uint8_t> short_by_one(whole.begin(), whole.end() - 1);
  h.dir.write("short.bsv", short_by_one);
  EXPECT_EQ(load("short.bsv", 300), msg::kBadFileMode);
  EXPECT_EQ(memory().bytes[300], 5);
  EXPECT_EQ(memory().bytes[302], 7);
  EXPECT_EQ(memory().bytes[303], 0);

  // A length of zero is a valid picture: the load succeeds with nothing to copy.
  h.dir.write("empty.bsv", picture_file(0xB800, 0, {}));
  EXPECT_EQ(load("empty.bsv"), 0);

  const VideoMemory before = memory();
  // Four bytes end inside the header, before its length field, so the load fails with nothing
  // written.
  h.dir.write("header.bsv", {0xFD, 0x00, 0xB8, 0x00});
  EXPECT_EQ(load("header.bsv"), msg::kBadFileMode);
  EXPECT_EQ(memory().bytes, before.bytes);
}

TEST_F(Loading, NamesAreCheckedBeforeAnythingIsOpened) {
  struct Case {
    std::string name;
    MessageId error;
  };
  // None of these files exists, so a bad character that was missed would show up as a different
  // error. Only "c:none.bsv" gets as far as the search for the file.
  const Case cases[] = {
      {"", msg::kBadFileNameOrNumber}, {"a*.bsv", msg::kBadFileName},      {"a?.bsv", msg::kBadFileName},
      {"a\"b", msg::kBadFileName},     {"a+b", msg::kBadFileName},         {"a,b", msg::kBadFileName},
      {"ab:c", msg::kBadFileName},     {"a;b", msg::kBadFileName},         {"a<b", msg::kBadFileName},
      {"a=b", msg::kBadFileName},      {"a>b", msg::kBadFileName},         {"a[b", msg::kBadFileName},
      {"a]b", msg::kBadFileName},      {"a|b", msg::kBadFileName},         {std::string("a\x1f"), msg::kBadFileName},
      {"1:x.bsv", msg::kBadFileName},  {"c:none.bsv", msg::kFileNotFound}, {"d:x.bsv", msg::kPathNotFound},
  };
  for (const Case& c : cases) EXPECT_EQ(load(c.name), c.error) << "name '" << c.name << "'";
}

TEST_F(Loading, NamesMatchWhateverTheCaseOnDisk) {
  std::filesystem::create_directory(h.dir.file("Pics"));
  h.dir.write("Pics/SCREEN1.BSV", picture_file(0xB800, 0, {0x42}));
  EXPECT_EQ(load("pics\\screen1.bsv", 10), 0);
  EXPECT_EQ(memory().bytes[10], 0x42);
  // A drive letter and a forward slash are accepted too. The new offset keeps this check from
  // passing on the byte of the load before.
  EXPECT_EQ(load("C:PICS/Screen1.Bsv", 11), 0);
  EXPECT_EQ(memory().bytes[11], 0x42);
}

TEST_F(Loading, OpenFailuresHaveTheirOwnMessages) {
  std::filesystem::create_directory(h.dir.file("dir"));
  h.dir.write("file", {0});
  ::mkfifo(h.dir.file("fifo").c_str(), 0600);
  std::filesystem::create_symlink("/dev/zero", h.dir.file("device"));
  struct Case {
    std::string name;
    MessageId error;
  };
  const Case cases[] = {
      {"missing.bsv", msg::kFileNotFound},
      {"nodir\\screen1.bsv", msg::kPathNotFound},
      {"file\\screen1.bsv", msg::kPathNotFound},
      {"dir", msg::kPathFileAccessError},
      // A FIFO or a device would block or never end: refused, at once.
      {"fifo", msg::kPathFileAccessError},
      {"device", msg::kPathFileAccessError},
  };
  for (const Case& c : cases) EXPECT_EQ(load(c.name), c.error) << "name '" << c.name << "'";
}

TEST_F(Loading, AFileAnotherProgramHoldsIsAPermissionError) {
  h.dir.write("held.bsv", picture_file(0xB800, 0, {1}));
  // An flock belongs to the open file description, not the process, so this descriptor can stand
  // in for another program although the load runs in the same process.
  const int fd = ::open(h.dir.file("held.bsv").c_str(), O_RDONLY);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  EXPECT_EQ(load("held.bsv"), msg::kPermissionDenied);
  ::close(fd);
  EXPECT_EQ(load("held.bsv"), 0);
}

TEST_F(Loading, AFileWithoutReadPermissionIsAnAccessError) {
  h.dir.write("locked.bsv", picture_file(0xB800, 0, {1}));
  ::chmod(h.dir.file("locked.bsv").c_str(), 0);
  if (::geteuid() != 0) {
    EXPECT_EQ(load("locked.bsv"), msg::kPathFileAccessError);
    return;
  }
  // Permissions do not bind root: the load runs in a child that has given root up.
  ::chmod(h.dir.path().c_str(), 0755);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group goes first, since a process that has given up root may no longer change it. Exit
    // code 100 keeps a failure here apart from 1, a load with the wrong result.
    if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) ::_exit(100);
    ::_exit(load("locked.bsv") == msg::kPathFileAccessError ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // The exit status has a meaning only if the child ended by itself and not by a signal.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(Loading, NoFileStaysOpen) {
  h.dir.write("p.bsv", picture_file(0xB800, 0, {1, 2}));
  for (int i = 0; i < 40; ++i) ASSERT_EQ(load("p.bsv"), 0) << "load " << i;  // more than DOS has handles
  std::vector<std::uint8_t> truncated = picture_file(0xB800, 0, {1, 2});
  // The header promises two bytes and one is there, so the second loop repeats the failing way out
  // as the first does the successful one.
  truncated.pop_back();
  h.dir.write("t.bsv", truncated);
  for (int i = 0; i < 40; ++i) ASSERT_EQ(load("t.bsv"), msg::kBadFileMode) << "load " << i;
}

}  // namespace
}  // namespace korva::test
