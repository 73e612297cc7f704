// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// How the loudspeaker's step table is worked out: a Kaiser-windowed sinc low-pass at 64 times the sample
// rate, made minimum-phase through its real cepstrum (four 16,384-point FFTs) and summed into a step.
// The build runs it once (make_step_table); a test checks the table built into the program against it.

#include "sound/step_table.h"

namespace korva {

StepRows design_step_table();

}  // namespace korva
