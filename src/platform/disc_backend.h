#pragma once
// One interface of ours over the disc libraries. The real implementation sits on
// libburn/libisofs/libisoburn; tests substitute a double for what a drive cannot be
// made to do.
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "filetree.h"

class TDiscException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
class TDiscRecorderException : public TDiscException {
 public:
  using TDiscException::TDiscException;
};
class TDiscWriteException : public TDiscException {
 public:
  using TDiscException::TDiscException;
};
class TDiscImageException : public TDiscException {
 public:
  using TDiscException::TDiscException;
};
class TDiscEraseException : public TDiscException {
 public:
  using TDiscException::TDiscException;
};

enum TWriteAction {
  waValidatingMedia,
  waFormattingMedia,
  waInitializingHardware,
  waCalibratingPower,
  waWritingData,
  waFinalization,
  waCompleted,
};

// One progress report of a running write; times are whole seconds from the write's start.
struct TWriteProgress {
  TWriteAction CurrentAction = waValidatingMedia;
  int32_t TotalTime = 0;
  int32_t ElapsedTime = 0;
  int32_t RemainingTime = 0;
  int32_t TotalSystemBuffer = 0;
  int32_t UsedSystemBuffer = 0;
  int32_t FreeSystemBuffer = 0;
  int32_t SectorCount = 0;
  int32_t StartLba = 0;
  int32_t LastReadLba = 0;
  int32_t LastWrittenLba = 0;
};

struct TImageRequest {
  std::string SourceTree;   // folder whose contents become the disc's top level
  std::string VolumeName;   // empty: the library's default
  bool FinalizeMedia = false;
};

class TDiscBackend {
 public:
  virtual ~TDiscBackend() = default;

  // Recorders are numbered from 0 here; the components number them from 1.
  virtual int RecorderCount() = 0;                        // raises TDiscException
  virtual std::string RecorderProduct(int index) = 0;     // "" when it cannot be opened
  virtual std::string RecorderAddress(int index) = 0;     // device path or image file path

  virtual int64_t FreeSectors(int index) = 0;             // raises without a usable medium
  virtual bool MediumHeuristicallyBlank(int index) = 0;   // raises
  // Whether the recorder at this address holds a readable medium. Never raises.
  virtual bool MediumPresent(const std::string& address) = 0;
  virtual void EjectTray(int index) = 0;                  // raises
  virtual void CloseTray(int index) = 0;                  // raises

  // Called on the caller's thread several times a second during a write; answering
  // true cancels the write.
  using WriteProgress = std::function<bool(const TWriteProgress&)>;
  // Builds the image of request.SourceTree (ISO 9660 level 3, Joliet, Rock Ridge),
  // appended to the medium's newest session when it holds one, refuses it when it does
  // not fit, and writes it. Blocks until the write is over. Raises TDiscException
  // with the library's message.
  virtual void WriteImage(int index, const TImageRequest& request, const WriteProgress& progress) = 0;

  using EraseProgress = std::function<void(int32_t elapsed, int32_t estimatedTotal)>;
  virtual void EraseMedium(int index, bool full, const EraseProgress& progress) = 0;  // raises

  // The medium's newest session as a file tree rooted at the recorder's address:
  // "<address>/dir/file". Raises TDiscException when the medium cannot be read.
  virtual std::unique_ptr<TFileTree> OpenMediumTree(const std::string& address) = 0;
};

// The libburnia implementation, created on first use; recorders are the machine's
// drives followed by the image files of PELLWYN_IMAGE_RECORDERS.
TDiscBackend& LibburniaBackend();
