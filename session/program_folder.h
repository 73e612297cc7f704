// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Where the running program itself lies, for what is installed beside it: its data, its modules.

#include <string>

namespace korva {

// The folder `relative` to the running program's own, from the kernel's link to it; empty when unknown.
std::string folder_from_program(const std::string& relative);

}  // namespace korva
