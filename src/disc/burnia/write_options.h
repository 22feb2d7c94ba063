#pragma once
// What every write of ours does alike, a folder's burn and an image file's: the options
// (a test write where one is asked for, stream recording on Blu-ray media, the speed),
// the format before a write, and the phase a drive's status means.
#include <exception>
#include <functional>

#include "disc/backend.h"
#include "disc/burnia/library.h"

namespace burnia {

// Whether the drive can go through a write on its medium without recording anything
// (libburn's might_simulate: CD and DVD-R/-RW where the drive offers a test write, and
// image files, of which libburn then writes nothing).
bool MightSimulate(const TDrive& drive);
// Raises TDiscWriteException, with the reason, when the drive cannot simulate a write
// on its medium.
void CheckCanSimulate(const TDrive& drive);

// Whether Blu-ray media are written with stream recording: the drive then leaves out
// its own verification of every block written (defect management), which halves its
// speed; Pellwyn verifies the files afterwards. PELLWYN_BD_DEFECT_MANAGEMENT=on keeps
// the drive's verification; a value other than on or off is named on stderr once.
bool StreamRecordingWanted();

// Sets the shared options on o and asks the drive for the write speed
// PELLWYN_WRITE_SPEED names: simulate as asked, stream recording from block 32 on BD-R
// and BD-RE (libburn uses it only where the drive offers stream writing; the first 32
// blocks, where a session table of overwriteable media goes, keep defect management).
void ApplyWriteOptions(const TDrive& drive, burn_write_opts* o, bool simulate);

// The phase of a write that a drive's status shows.
TWriteAction ActionOf(burn_drive_status status);

// Follows a write libburn runs until the drive is idle again: progress(action, sector)
// is told each step and answers whether to cancel; an exception it throws is kept in
// escaped and cancels too (libburn's thread still reads the caller's source, so the
// write must end before it may leave). The cancel is sent once the write thread runs:
// libburn forgets one sent while it is being spawned. Answers whether it was cancelled.
bool PollWrite(burn_drive* drive, bool cancelled, std::exception_ptr& escaped,
               const std::function<bool(TWriteAction, int)>& progress);
// The same for the writes of several drives at once: progress(i, action, sector) for
// drive i; a cancel asked for at any drive cancels them all. idle(i) runs once drive i's
// write is over, while the others may still go on.
bool PollWrites(const std::vector<burn_drive*>& drives, bool cancelled, std::exception_ptr& escaped,
                const std::function<bool(size_t, TWriteAction, int)>& progress,
                const std::function<void(size_t)>& idle = nullptr);

// Formats the medium (BD-RE and DVD-RAM come unformatted) to the drive's default size,
// which can take minutes and cannot be stopped: pulse is called meanwhile, and a cancel
// it answers, or an exception it throws, waits until the drive is idle again (libburn
// would otherwise go on formatting a drive its caller believes free). Raises
// TDiscWriteException when the format fails; once the medium is formatted, returns that
// cancel ("Write cancelled") or exception for the caller to raise, or null.
std::exception_ptr FormatToDefaultSize(TDrive& drive, const std::function<bool()>& pulse);

}  // namespace burnia
