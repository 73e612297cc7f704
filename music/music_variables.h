// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The calling program's variables that a music text can refer to: X plays a text variable, "=" takes
// a number from a numeric one. A reference is three bytes: the type code, then the variable's 16-bit
// handle, low byte first.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korva {

// Type codes of a reference. 0 and 1, and 5 to 7, are read as Integer is.
enum class VariableType : std::uint8_t { Integer = 2, Text = 3, Single = 4, Double = 8 };
inline constexpr std::uint8_t kHighestTypeCode = 8;

struct Variable {
  std::string name;
  VariableType type = VariableType::Single;
  std::string text;   // for Text
  double number = 0;  // for the numeric types, as the type holds it
};

class VariableTable {
 public:
  // Defines the variable, or gives the one of that name its new value; gives its handle. An Integer
  // takes the value's low 16 bits (as a signed value), a Single the value rounded to single precision.
  std::uint16_t define_text(std::string_view name, std::string text);
  std::uint16_t define_number(std::string_view name, VariableType type, double value);

  // The variable a handle designates; none for a handle that designates none.
  const Variable* find(std::uint16_t handle) const;
  std::optional<std::uint16_t> handle_of(std::string_view name) const;

  // The three bytes that refer to a variable as its own type.
  std::string reference(std::uint16_t handle) const;

 private:
  std::uint16_t slot(std::string_view name);
  std::vector<Variable> variables_;
};

}  // namespace korva
