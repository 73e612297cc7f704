// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The PC's Latin code page: which byte the card prints for a character of Unicode.

#include <cstdint>
#include <optional>
#include <string>

namespace korva::cardfile {

// 32 to 126 as they are, and the characters that the code page's bytes 128 to 255 stand for; none else.
std::optional<std::uint8_t> code_page_byte(char32_t c);

// The character a printable byte (32 to 126, 128 to 255) stands for.
char32_t code_page_character(std::uint8_t byte);

// A character as UTF-8.
std::string to_utf8(char32_t c);

}  // namespace korva::cardfile
