// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/live_module.h"

#include "app/live_session.h"

KORVA_MODULE_ENTRY const korva::LiveSessionEntry* korva_live_session_entry() {
  // Static storage keeps the entry valid after the return, while the module stays loaded.
  static const korva::LiveSessionEntry entry{&korva::run_live};
  return &entry;
}
