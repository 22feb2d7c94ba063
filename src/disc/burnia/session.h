#pragma once
// A new session as it goes on the medium: libisofs's ISO 9660 image, and beside it a
// UDF volume over the same file data. libisofs knows no UDF, so its image is shifted
// behind a head of ours and given tail blocks; the UDF descriptors go there, the tail
// ones once the image's own metadata has streamed past and told where every file lies.
#include <memory>
#include <string>

#include "disc/burnia/library.h"

namespace burnia {

class TSessionImage {
 public:
  // Lays image out as the medium's next session (seconds for a large tree) and starts
  // libisofs producing it. volumeName is the UDF volume's name. Raises when it cannot.
  TSessionImage(burn_drive* drive, IsoImage* image, const std::string& volumeName);
  ~TSessionImage();
  TSessionImage(const TSessionImage&) = delete;
  TSessionImage& operator=(const TSessionImage&) = delete;

  // Where a session on the drive's medium would go, as a key: media with equal keys
  // take the same session (its first block, the drive's unit of writing, the UDF
  // partition it shares with earlier sessions). Raises as the constructor does.
  static std::string PlacementOf(burn_drive* drive);

  burn_disc* Disc() const;
  // What the disc's track reads, for tracks of other drives that take the same session.
  burn::burn_source* Source() const;
  int64_t Sectors() const;
  // Its first block. On media read as one session it lies after every block the medium
  // uses (what a hybrid image keeps after its volume included), which may be later than
  // where libisoburn would start it: the write is then told to start there.
  int64_t Start() const;
  // libisofs's buffer ahead of the write, in bytes.
  void BufferStatus(int* size, int* freeBytes) const;
  // What went wrong while the session streamed ("" when nothing): the write fails then.
  std::string Trouble() const;
  // Stops producing the image; nothing of it becomes visible.
  void Revoke();
  // After a write that went well, on media that readers see as one session: block 0's
  // descriptors and the first session's UDF Anchor now lead to this session.
  void Activate();
  // The same on another drive whose medium took the same session (same placement).
  void Activate(burn_drive* drive);

 private:
  struct TState;
  std::unique_ptr<TState> F;
};

}  // namespace burnia
