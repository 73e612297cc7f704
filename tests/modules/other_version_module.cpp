// SPDX-License-Identifier: GPL-2.0-or-later
// A module as another version of korva would have built it, for the loader to refuse: its version entry,
// and nothing else.
#include "session/module_loader.h"

KORVA_MODULE_ENTRY const char* korva_module_version() { return "0.0.0-other"; }
