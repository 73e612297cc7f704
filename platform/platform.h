// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Everything the run-time services reach the outside through: the machine, DOS and the video BIOS.

#include "platform/dos.h"
#include "platform/machine.h"
#include "platform/video_bios.h"

namespace korva {

struct Platform {
  Platform(Host& host, StandardHandles handles)
      : machine(host), video_bios(machine), dos(machine, video_bios, std::move(handles)) {}

  Machine machine;
  VideoBios video_bios;
  Dos dos;
};

}  // namespace korva
