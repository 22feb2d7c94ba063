#pragma once
// The libburnia implementation of the disc interface.
#include <cstdint>

#include "disc/backend.h"

// The libburnia implementation, created on first use; recorders are the machine's
// drives followed by the image files of PELLWYN_IMAGE_RECORDERS (unset: ~/Pellwyn.iso;
// set but empty: none), listed once, at first use.
TDiscBackend& LibburniaBackend();

// How often this process has acquired a drive from the library: what jobs cost the
// drive, each acquisition being a full assessment of the medium.
int64_t DriveAcquisitions();
