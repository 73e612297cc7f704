// SPDX-License-Identifier: GPL-2.0-or-later
// Built into every module: the version of korva it belongs to, which the loader checks before it calls
// anything else, since the entries pass the programs' own types.
#include "korva/config.h"
#include "session/module_loader.h"

KORVA_MODULE_ENTRY const char* korva_module_version() { return KORVA_VERSION; }
