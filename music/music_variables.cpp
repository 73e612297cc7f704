// SPDX-License-Identifier: GPL-2.0-or-later
#include "music/music_variables.h"

#include <cmath>

namespace korva {

// Keeps the variables in a list whose index is the handle: entries are only appended, so a handle
// stays good when its name is defined again. Both define methods go through this lookup, which
// appends a name not yet there; names match exactly, case included.
std::uint16_t VariableTable::slot(std::string_view name) {
  if (const auto h = handle_of(name)) return *h;
  Variable v;
  v.name = std::string(name);
  variables_.push_back(std::move(v));
  return static_cast<std::uint16_t>(variables_.size() - 1);
}

std::uint16_t VariableTable::define_text(std::string_view name, std::string text) {
  const std::uint16_t h = slot(name);
  Variable& v = variables_[h];
  v.type = VariableType::Text;
  v.text = std::move(text);
  v.number = 0;
  return h;
}

std::uint16_t VariableTable::define_number(std::string_view name, VariableType type, double value) {
  const std::uint16_t h = slot(name);
  Variable& v = variables_[h];
  v.type = type;
  v.text.clear();
  switch (type) {
    case VariableType::Integer: {
      // Cut toward zero, then wrapped to 16 bits: 40000 becomes -25536, and -40000 becomes 25536.
      double low = std::fmod(std::trunc(value), 65536.0);
      if (low < 0) low += 65536.0;
      v.number = low >= 32768.0 ? low - 65536.0 : low;
      break;
    }
    case VariableType::Single: v.number = static_cast<float>(value); break;
    default: v.number = value; break;
  }
  return h;
}

// The pointer holds only until a new name is added, which may move the entries.
const Variable* VariableTable::find(std::uint16_t handle) const {
  return handle < variables_.size() ? &variables_[handle] : nullptr;
}

std::optional<std::uint16_t> VariableTable::handle_of(std::string_view name) const {
  for (std::size_t i = 0; i < variables_.size(); ++i) {
    if (variables_[i].name == name) return static_cast<std::uint16_t>(i);
  }
  return std::nullopt;
}

std::string VariableTable::reference(std::uint16_t handle) const {
  const Variable* v = find(handle);
  // An unknown handle gets type code 0 but keeps its bytes; 258 gives 2, then 1.
  const auto type = static_cast<char>(v != nullptr ? static_cast<std::uint8_t>(v->type) : 0);
  return std::string{type, static_cast<char>(handle & 0xFF), static_cast<char>(handle >> 8)};
}

}  // namespace korva
