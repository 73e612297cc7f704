#pragma once
// Everything the run-time services reach the outside through: the machine, DOS and the video BIOS.

#include "platform/dos.h"
#include "platform/machine.h"
#include "platform/video_bios.h"

namespace korva {

struct Platform {
  Platform(Host& host, StandardHandles handles)
      : machine(host), dos(machine, std::move(handles)), video_bios(machine) {}

  Machine machine;
  Dos dos;
  VideoBios video_bios;
};

}  // namespace korva
