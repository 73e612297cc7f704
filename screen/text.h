// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Text on the graphics screen: a 40 x 25 grid of 8 x 8 cells over the picture, with a cursor that
// only `locate_row` and `print_line` move. Rows 1 to 24 are the text window that scrolls; row 25 lies
// below it and never moves.

#include <string_view>

namespace korva {

struct ScreenRuntime;

// Moves the cursor to `row` and keeps its column. The row is given as a byte; rows 1 to 24, and 25
// while no key legend holds it, are accepted. Anything else, or a screen not in the graphics mode,
// raises "Illegal function call" and the cursor stays.
void locate_row(ScreenRuntime& rt, int row);

// Prints `text` at the cursor and ends the line. With standard output redirected away from the
// console the text goes there instead, the line end as the bytes 13 and 10, and nothing is drawn.
void print_line(ScreenRuntime& rt, std::string_view text);

}  // namespace korva
