/*
 * Wraps the libburn calls that the write paths share: it checks and applies write options, maps a
 * drive status to a write phase, follows running writes with cancellation and exception capture,
 * and formats a medium while a callback pulses. Options are set before a write starts. Polling
 * then loops on burn_drive_get_status until the drives are idle, so the caller's callbacks run on
 * the polling thread while libburn's threads do the work. ProfileOf feeds both the
 * stream-recording choice and the speed lookup.
 */
#include "disc/burnia/write_options.h"

#include <strings.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "disc/write_speed.h"

namespace burnia {
namespace {

// Answers 0 for an image recorder or when libburn does not answer 1, so 0 means no profile known;
// 0 matches neither Blu-ray profile in ApplyWriteOptions.
int ProfileOf(const TDrive& drive) {
  int profile = 0;
  char name[80] = "";
  if (drive.Recorder().Image || burn_disc_get_profile(drive.Get(), &profile, name) != 1) return 0;
  return profile;
}

// Compares without regard to case, so ON, Yes and TRUE count alike; value must not be null, which
// StreamRecordingWanted rules out before calling.
bool AnyOf(const char* value, std::initializer_list<const char*> names) {
  for (const char* name : names)
    if (strcasecmp(value, name) == 0) return true;
  return false;
}

}  // namespace

bool MightSimulate(const TDrive& drive) {
  burn_multi_caps* caps = nullptr;
  // BURN_WRITE_NONE asks about capabilities without naming a write type; if caps is left null the
  // answer is false.
  burn_disc_get_multi_caps(drive.Get(), BURN_WRITE_NONE, &caps, 0);
  const bool might = caps && caps->might_simulate;
  // The caps structure comes from libburn and goes back through libburn's own free call.
  if (caps) burn_disc_free_multi_caps(&caps);
  return might;
}

void CheckCanSimulate(const TDrive& drive) {
  if (MightSimulate(drive)) return;
  int profile = 0;
  char name[80] = "";
  // Unlike ProfileOf, an image recorder is not skipped here; the profile name enters the message
  // only when libburn answers 1 and the name is not empty.
  const bool known = burn_disc_get_profile(drive.Get(), &profile, name) == 1 && name[0];
  throw TDiscWriteException("The recorder " + drive.Recorder().Address + " cannot simulate a write on " +
                            (known ? std::string("this medium (") + name + ")" : std::string("this medium")) +
                            ": only CD and DVD-R/-RW media in drives that offer a test write can be simulated");
}

bool StreamRecordingWanted() {
  const char* value = std::getenv("PELLWYN_BD_DEFECT_MANAGEMENT");
  // The variable names defect management while the answer is about stream recording, so the sense
  // is inverted: unset, empty or an off spelling gives true.
  if (!value || !*value || AnyOf(value, {"off", "no", "false", "0"})) return true;
  if (AnyOf(value, {"on", "yes", "true", "1"})) return false;
  // The static flag limits the warning to the first unrecognised value in the process; later
  // calls, even with another value, stay silent.
  static bool named = false;
  if (!named) {
    named = true;
    std::fprintf(stderr, "PELLWYN_BD_DEFECT_MANAGEMENT=%s is neither on nor off: Blu-ray media are written with "
                 "stream recording\n", value);
  }
  return true;
}

void ApplyWriteOptions(const TDrive& drive, burn_write_opts* o, bool simulate) {
  burn_write_opts_set_simulate(o, simulate ? 1 : 0);
  const int profile = ProfileOf(drive);
  // For an image recorder ProfileOf gives 0, so stream recording is never set there.
  const bool bluRay = profile == 0x41 || profile == 0x43;
  // 0 turns stream recording off; 32 is the start block the header describes.
  burn_write_opts_set_stream_recording(o, bluRay && StreamRecordingWanted() ? 32 : 0);
  // The write speed asked for, the read speed left at the maximum; libburn and the drive
  // settle on a speed the drive offers. An image file is written as fast as it goes:
  // libburn would hold a stdio drive to the speed, which helps nobody.
  const int write = RequestedWriteSpeed(MediumKindOfProfile(profile));
  burn_drive_set_speed(drive.Get(), 0, drive.Recorder().Image ? 0 : write);
}

TWriteAction ActionOf(burn_drive_status status) {
  switch (status) {
    case BURN_DRIVE_GRABBING:
    case BURN_DRIVE_READING:
    case BURN_DRIVE_READING_SYNC:
      return waValidatingMedia;
    case BURN_DRIVE_FORMATTING:
    case BURN_DRIVE_ERASING:
      return waFormattingMedia;
    case BURN_DRIVE_SPAWNING:
      return waInitializingHardware;
    case BURN_DRIVE_WRITING_LEADIN:
    case BURN_DRIVE_WRITING_PREGAP:
    case BURN_DRIVE_WRITING:
    case BURN_DRIVE_WRITING_SYNC:
      return waWritingData;
    case BURN_DRIVE_WRITING_LEADOUT:
    case BURN_DRIVE_CLOSING_TRACK:
    case BURN_DRIVE_CLOSING_SESSION:
      return waFinalization;
    case BURN_DRIVE_IDLE:
      return waCompleted;
  }
  // A status outside the listed cases falls back to waWritingData, so progress still gets a phase.
  return waWritingData;
}

bool PollWrite(burn_drive* drive, bool cancelled, std::exception_ptr& escaped,
               const std::function<bool(TWriteAction, int)>& progress) {
  // One drive as a one-element list; the index is dropped and no idle callback is passed.
  return PollWrites({drive}, cancelled, escaped,
                    [&](size_t, TWriteAction action, int sector) { return progress(action, sector); });
}

bool PollWrites(const std::vector<burn_drive*>& drives, bool cancelled, std::exception_ptr& escaped,
                const std::function<bool(size_t, TWriteAction, int)>& progress,
                const std::function<void(size_t)>& idle) {
  // over keeps a drive found idle from being polled again and idle(i) from running twice;
  // cancelSent limits burn_drive_cancel to once per drive.
  std::vector<bool> over(drives.size(), false), cancelSent(drives.size(), false);
  for (;;) {
    bool running = false, spawning = false;
    for (size_t i = 0; i < drives.size(); ++i) {
      if (over[i]) continue;
      burn_progress p {};
      const burn_drive_status status = burn_drive_get_status(drives[i], &p);
      if (status == BURN_DRIVE_IDLE) {
        over[i] = true;
        if (idle) idle(i);
        continue;
      }
      running = true;
      try {
        // progress is still called after a cancel, and once cancelled is true it stays true for
        // every later drive in this pass and the next ones, which is how one drive's cancel
        // reaches them all.
        cancelled = progress(i, ActionOf(status), p.sector) || cancelled;
      } catch (...) {
        // Only the first exception is kept; later ones only cancel.
        if (!escaped) escaped = std::current_exception();
        cancelled = true;
      }
      if (!cancelled || cancelSent[i]) continue;
      // A drive still spawning gets its cancel on a later pass, and the sleep drops to 10 ms so
      // that pass comes soon.
      if (status == BURN_DRIVE_SPAWNING) {
        spawning = true;
        continue;
      }
      burn_drive_cancel(drives[i]);
      cancelSent[i] = true;
    }
    // Returns only when no drive is left running, even after a cancel or an exception.
    if (!running) return cancelled;
    // A cancel waits for a drive's write thread to run: checked again soon.
    std::this_thread::sleep_for(std::chrono::milliseconds(spawning ? 10 : 100));
  }
}

std::exception_ptr FormatToDefaultSize(TDrive& drive, const std::function<bool()>& pulse) {
  burn_disc_format(drive.Get(), 0, 3 << 1);  // size mode 3: the drive's default size
  bool cancel = false;
  std::exception_ptr thrown;
  burn_progress p {};
  while (burn_drive_get_status(drive.Get(), &p) != BURN_DRIVE_IDLE) {
    try {
      // pulse is still called after it asked to cancel; exceptions after the first are dropped.
      cancel = pulse() || cancel;
    } catch (...) {
      if (!thrown) thrown = std::current_exception();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // The messages of the ended run are taken before either throw; an exception from pulse wins over
  // the format failure.
  if (!burn_drive_wrote_well(drive.Get())) {
    const std::string why = TakeMessagesOfEndedRun(1000).Text;
    if (thrown) std::rethrow_exception(thrown);
    throw TDiscWriteException("Cannot format the medium in " + drive.Recorder().Address +
                              (why.empty() ? "" : ": " + why));
  }
  // The drive is reassessed only after a good format, before any cancel or exception is handed
  // back.
  drive.Reassess();
  if (thrown) return thrown;
  // The answer ranks pulse's exception first, then a cancel wrapped as TDiscWriteException, else
  // null.
  return cancel ? std::make_exception_ptr(TDiscWriteException("Write cancelled")) : nullptr;
}

}  // namespace burnia
