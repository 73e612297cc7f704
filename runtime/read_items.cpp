// SPDX-License-Identifier: GPL-2.0-or-later
#include "runtime/read_items.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "runtime/runtime.h"

namespace korva {
namespace {

constexpr std::uint8_t kRecordEnd = 0x00;
constexpr std::uint8_t kEndMark = 0x01;

// The reading position over the stored items; past the data it reads as the end mark.
class Items {
 public:
  explicit Items(Runtime& rt) : rt_(rt), data_(rt.module.data) {
    TuneReader& r = rt.reader;
    if (!r.set) {
      r.position = rt.module.first_item;
      r.set = true;
    }
    at_ = r.position;
  }

  std::uint8_t peek() const { return at_ < data_.size() ? data_[at_] : kEndMark; }
  std::uint8_t next() { return at_ < data_.size() ? data_[at_++] : kEndMark; }
  bool at_item_end() const { return peek() == ',' || peek() == kRecordEnd || peek() == kEndMark; }

  void skip_blanks() {
    while (peek() == ' ' || peek() == '\t' || peek() == '\n') ++at_;
  }

  // Steps 1-3 of every read: the start of the next item, or "Out of DATA".
  void begin() {
    skip_blanks();
    if (peek() == kEndMark) raise_error(rt_, msg::kOutOfData);
  }

  // After the item: a comma, or the end of the record (and then past the next record's key).
  void finish() {
    skip_blanks();
    const std::uint8_t c = peek();
    if (c != ',' && c != kRecordEnd) raise_error(rt_, msg::kSyntaxError);
    ++at_;
    if (c == kRecordEnd) at_ += 2;
    rt_.reader.position = at_;
  }

 private:
  Runtime& rt_;
  std::span<const std::uint8_t> data_;
  std::size_t at_ = 0;
};

bool is_number_blank(std::uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(std::uint8_t c) { return c >= '0' && c <= '9'; }
std::uint8_t upper(std::uint8_t c) { return c >= 'a' && c <= 'z' ? static_cast<std::uint8_t>(c - 32) : c; }

// &H hexadecimal, &O or & octal: a 16-bit value, read as a signed integer.
long double read_radix(Runtime& rt, Items& items) {
  items.next();  // the &
  int base = 8;
  if (upper(items.peek()) == 'H') {
    base = 16;
    items.next();
  } else if (upper(items.peek()) == 'O') {
    items.next();
  }
  std::uint32_t value = 0;
  for (;;) {
    const std::uint8_t c = upper(items.peek());
    int digit = -1;
    if (c >= '0' && c <= '7') digit = c - '0';
    if (base == 16 && (c == '8' || c == '9')) digit = c - '0';
    if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) break;
    items.next();
    value = value * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(digit);
    if (value > 0xFFFF) raise_error(rt, msg::kOverflow);
  }
  return static_cast<std::int16_t>(value);
}

// An optional sign, digits with at most one decimal point, an optional exponent; blanks inside are ignored.
// Gives the number as the text the C library reads, so that rounding is done once and exactly.
std::string read_decimal(Items& items) {
  std::string text;
  auto skip = [&] {
    while (is_number_blank(items.peek())) items.next();
  };
  skip();
  if (items.peek() == '+' || items.peek() == '-') text += static_cast<char>(items.next());
  bool digits = false, point = false;
  for (;;) {
    skip();
    const std::uint8_t c = items.peek();
    if (is_digit(c)) {
      digits = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
    text += static_cast<char>(items.next());
  }
  if (!digits) text += '0';
  skip();
  if (const std::uint8_t e = upper(items.peek()); e == 'E' || e == 'D') {
    items.next();
    std::string exponent = "e";
    skip();
    if (items.peek() == '+' || items.peek() == '-') exponent += static_cast<char>(items.next());
    bool exponent_digits = false;
    for (skip(); is_digit(items.peek()); skip()) {
      exponent += static_cast<char>(items.next());
      exponent_digits = true;
    }
    if (exponent_digits) text += exponent;
  }
  return text;
}

}  // namespace

void read_number(Runtime& rt, float& into) {
  Items items(rt);
  items.begin();
  long double value = 0;
  float single = 0;
  if (items.peek() == '&') {
    value = read_radix(rt, items);
    single = static_cast<float>(value);
  } else if (!items.at_item_end()) {
    const std::string text = read_decimal(items);
    errno = 0;
    const double wide = std::strtod(text.c_str(), nullptr);
    if (errno == ERANGE && std::isinf(wide)) raise_error(rt, msg::kOverflow);
    value = std::strtold(text.c_str(), nullptr);
    // Rounded once, from the decimal text, to the nearest single-precision value.
    errno = 0;
    single = std::strtof(text.c_str(), nullptr);
    // A number beyond single precision does not fit the card's variables: the same "Overflow" as the
    // conversions of the card's own arithmetic.
    if (errno == ERANGE && std::isinf(single)) raise_error(rt, msg::kOverflow);
  }
  // A type mark may follow. An integer mark asks for a whole number in its range; anything else is the
  // wrong type of number for it.
  switch (items.peek()) {
    case '%':
      if (value != std::trunc(value) || value < -32768 || value > 32767) raise_error(rt, msg::kTypeMismatch);
      items.next();
      break;
    case '&':
      if (value != std::trunc(value) || value < std::numeric_limits<std::int32_t>::min() ||
          value > std::numeric_limits<std::int32_t>::max()) {
        raise_error(rt, msg::kTypeMismatch);
      }
      items.next();
      break;
    case '!':
    case '#': items.next(); break;
    default: break;
  }
  items.finish();
  into = single;
}

void read_text(Runtime& rt, std::string& into) {
  Items items(rt);
  items.begin();
  std::string text;
  if (items.peek() == '"') {
    items.next();
    // Up to the closing quote, or to the record's end when there is none; blanks and commas included.
    while (items.peek() != '"' && items.peek() != kRecordEnd && items.peek() != kEndMark) {
      text += static_cast<char>(items.next());
    }
    if (items.peek() == '"') items.next();
  } else {
    while (!items.at_item_end()) text += static_cast<char>(items.next());
    while (!text.empty() && text.back() == ' ') text.pop_back();  // trailing tabs stay
  }
  if (text.size() > kStringSpace) raise_error(rt, msg::kOutOfStringSpace);
  items.finish();
  into = std::move(text);
}

}  // namespace korva
