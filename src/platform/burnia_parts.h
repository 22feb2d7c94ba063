#pragma once
// The backend's larger operations, each in its own file.
#include "burnia.h"

namespace burnia {

// Free sectors of the medium in an acquired drive; raises without a usable medium.
int64_t FreeSectorsOf(burn_drive* drive, const TRecorder& recorder);

void WriteImage(const TRecorder& recorder, const TImageRequest& request, const TDiscBackend::WriteProgress& progress);

// The medium's newest session as a tree rooted at the recorder's address.
std::unique_ptr<TFileTree> OpenMediumTree(const TRecorder& recorder);

}  // namespace burnia
