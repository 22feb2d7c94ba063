#pragma once
// Disc image files: what their content shows them to be, and their write as they are,
// from block 0, as a medium's one session.
#include <cstdint>
#include <functional>
#include <string>

#include "disc/backend.h"
#include "disc/burnia/library.h"

namespace burnia {

// Reads count 2 KiB blocks from block first into out (count * 2048 bytes); false when
// they cannot be read.
using TBlockReader = std::function<bool(int64_t first, int count, char* out)>;

// The volume found from block 16 on: ISO 9660 (through libisoburn) or, without one, UDF.
struct TVolumeSeen {
  bool Iso = false;
  bool Udf = false;
  int64_t Blocks = 0;  // the ISO 9660 volume's own size; 0 for UDF
  std::string Name;
  bool Found() const { return Iso || Udf; }
};
TVolumeSeen SeeVolume(const TBlockReader& read);

// What the file's content shows it to be; raises TDiscImageException "<path> is no disc
// image: <why>" when it is none.
TImageFileInfo InspectImage(const std::string& path);

// Writes the image file as it is through an acquired drive: from block 0 of a blank or
// overwriteable medium. hold is the image recorder's hold (nullptr for a drive).
void WriteImageFile(TDrive& drive, TImageHold* hold, const TImageFileRequest& request, const TWriteSink& progress);
// Writes the image file to every target's medium at once (TDiscBackend::WriteImageFileCopies).
std::vector<std::exception_ptr> WriteImageFileCopies(const std::vector<TCopyTarget>& copies,
                                                     const TImageFileRequest& request, const TCopySink& progress);

// What the medium holds, as the user is told before it is lost: "The medium in /dev/sr0
// (DVD+RW) holds 2 sessions of 1024 blocks (2.0 MB), volume "X""; "" when it holds
// nothing, or cannot be used (the job that follows says why).
std::string MediumHoldings(const TDrive& drive);

// Whether the medium holds data in which readers find no volume, neither ISO 9660 nor
// UDF (an image recorder naming a letter, say): not ours to erase.
bool HoldsNoDiscImage(const TDrive& drive);

}  // namespace burnia
