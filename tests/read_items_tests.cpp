// SPDX-License-Identifier: GPL-2.0-or-later
// Reading stored items: the card's tune list, and the reader's rules on lists made for them.

#include <gtest/gtest.h>

#include "card/tune_list.h"
#include "runtime/read_items.h"
#include "support/harness.h"

namespace korva::test {
namespace {

// Records as the run time stores them, with ascending keys and the end mark.
std::vector<std::uint8_t> records(std::initializer_list<std::string_view> texts) {
  // Each record is a two-byte key, low byte first, then the text and a zero byte. For example,
  // records({"1,2"}) gives 01 00, the three characters, 00, and then the end mark FF FF 01.
  std::vector<std::uint8_t> b;
  std::uint16_t key = 1;
  for (std::string_view t : texts) {
    // Just the low byte of the key is kept and the high byte is pushed as 0, so the keys ascend
    // for at most 255 texts.
    b.push_back(static_cast<std::uint8_t>(key++));
    b.push_back(0);
    b.insert(b.end(), t.begin(), t.end());
    b.push_back(0);
  }
  b.insert(b.end(), {0xFF, 0xFF, 0x01});
  return b;
}

// Turns the exception that ends a program into a plain message number, so that a test can compare
// the result of each read. 0 stands for a read that succeeded.
struct Reading : ::testing::Test {
  // The bytes are kept in the fixture so that they last as long as the run time that reads them.
  // The reader's position is not touched: a test that has already read something must reset
  // h.rt.reader itself.
  void use(std::vector<std::uint8_t> list) {
    data = std::move(list);
    h.rt.module.data = data;
  }
  MessageId number(float& v) {
    try {
      read_number(h.rt, v);
    } catch (const ProgramEnd& e) {
      return e.identifier();
    }
    return 0;
  }
  MessageId text(std::string& v) {
    try {
      read_text(h.rt, v);
    } catch (const ProgramEnd& e) {
      return e.identifier();
    }
    return 0;
  }
  Harness h;
  std::vector<std::uint8_t> data;
};

// There is no call to use(), so this reads the list the harness starts with. Every read moves the
// reader on, hence the ASSERTs: after one failed read the later comparisons would be out of step.
TEST_F(Reading, TheCardsListIsTheCountAndFiftyTwoStrings) {
  const std::vector<std::string> strings = {
      "t200l4o2mn", "e",   "e",   "l2e", "l4e", "e",   "l2e", "l4e", "g",   "l3c", "l8d", "l1e", "l4f",
      "f",          "l3f", "l8f", "l4f", "e",   "l2e", "l8e", "e",   "l4e", "d",   "d",   "e",   "l2d",
      "g",          "l4e", "e",   "l2e", "l4e", "e",   "l2e", "l4e", "g",   "l3c", "l8d", "l1e", "l4f",
      "f",          "l3f", "l8f", "l4f", "e",   "l2e", "l8e", "f",   "l4g", "g",   "f",   "d",   "l2c"};
  float count = 0;
  ASSERT_EQ(number(count), 0);
  EXPECT_EQ(count, 52.0f);
  for (const std::string& expected : strings) {
    std::string s;
    ASSERT_EQ(text(s), 0);
    EXPECT_EQ(s, expected);
  }
  std::string after;
  EXPECT_EQ(text(after), msg::kOutOfData);
}

TEST_F(Reading, NumberItems) {
  struct Case {
    std::string_view item;
    float value;
  };
  // Spaces inside a number are dropped, and an exponent without digits counts as 0. Hexadecimal
  // and octal items are 16-bit signed values, so &hffff is -1, and &17 is octal: 8 + 7 = 15.
  // 16777217 is 2^24 + 1, one bit too long for a float, and rounds to 16777216.
  const Case cases[] = {
      {" 52", 52},
      {"52.0", 52},
      {"+7", 7},
      {"-7", -7},
      {"1 2 . 5", 12.5f},
      {"\t3\n", 3},
      {"1e2", 100},
      {"1D2", 100},
      {"2.5E-1", 0.25f},
      {"1e", 1},
      {"- 4", -4},
      {"", 0},
      {"&H1F", 31},
      {"&hffff", -1},
      {"&O17", 15},
      {"&17", 15},
      {"&", 0},
      {"7%", 7},
      {"7&", 7},
      {"7!", 7},
      {"7#", 7},
      {"0.1", 0.1f},
      {"16777217", 16777216.0f},
      {"1e-50", 0},
      {".5", 0.5f},
  };
  for (const Case& c : cases) {
    use(records({c.item}));
    h.rt.reader = {};
    // A start value that no case expects shows that items read as 0, such as the empty one, are
    // really stored.
    float v = -99;
    EXPECT_EQ(number(v), 0) << "'" << c.item << "'";
    EXPECT_EQ(v, c.value) << "'" << c.item << "'";
  }
}

TEST_F(Reading, ItemsThatCannotBeRead) {
  struct Case {
    std::string_view item;
    MessageId error;
  };
  // &H10000 needs a 17th bit and 1e39 is beyond the largest float, about 3.4e38. With a type
  // suffix the value must fit the type: 40000 is above 32767 for %, and 3000000000 is above
  // 2147483647 for &.
  const Case cases[] = {
      {"52x", msg::kSyntaxError},   {"1.2.3", msg::kSyntaxError},   {"&H1G", msg::kSyntaxError},
      {"&H10000", msg::kOverflow},  {"1e999", msg::kOverflow},      {"1e39", msg::kOverflow},
      {"1.5%", msg::kTypeMismatch}, {"40000%", msg::kTypeMismatch}, {"3000000000&", msg::kTypeMismatch},
      {"abc", msg::kSyntaxError},
  };
  for (const Case& c : cases) {
    use(records({c.item}));
    h.rt.reader = {};
    float v = 0;
    EXPECT_EQ(number(v), c.error) << "'" << c.item << "'";
  }
}

TEST_F(Reading, TextItems) {
  // The first record gives three items, its unclosed quote running to the record's end, and the
  // second gives four. Spaces around an unquoted item go but a tab after it stays, and two commas
  // in a row hold an empty item.
  use(records({R"( plain ,"  quoted, with comma  ",  "unclosed)", "tab\t  ,\"x\"  ,,AbC"}));
  const std::vector<std::string> expected = {"plain", "  quoted, with comma  ", "unclosed", "tab\t", "x", "", "AbC"};
  for (const std::string& e : expected) {
    std::string s = "old";
    ASSERT_EQ(text(s), 0) << e;
    EXPECT_EQ(s, e);
  }
  std::string s;
  EXPECT_EQ(text(s), msg::kOutOfData);
  // After a closing quote another word may not follow before the comma or the record's end.
  use(records({R"("a" b)"}));
  h.rt.reader = {};
  EXPECT_EQ(text(s), msg::kSyntaxError);
}

TEST_F(Reading, TheReaderOnlyGoesForwardAcrossRecords) {
  use(records({"1,2", "", "3"}));
  float a = 0, b = 0, c = 0, d = 0;
  EXPECT_EQ(number(a), 0);
  EXPECT_EQ(number(b), 0);
  EXPECT_EQ(number(c), 0);  // the empty record holds one empty item
  EXPECT_EQ(number(d), 0);
  EXPECT_EQ(std::vector<float>({a, b, c, d}), std::vector<float>({1, 2, 0, 3}));
  EXPECT_EQ(number(d), msg::kOutOfData);
  EXPECT_EQ(number(d), msg::kOutOfData) << "and it stays at the end";
}

}  // namespace
}  // namespace korva::test
