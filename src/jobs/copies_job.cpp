#include "jobs/copies_job.h"

#include "disc/components.h"
#include "jobs/burn_image_job.h"
#include "jobs/burn_job.h"
#include "jobs/jobs.h"
#include "measure/measure.h"

TCopiesJob::TCopiesJob(TDiscRecorder& recorder, std::vector<int> devices, int mediumWaitMs)
    : FRecorder(recorder),
      FDevices(std::move(devices)),
      FMediumWaitMs(mediumWaitMs),
      FSessions(FDevices.size()),
      FResults(FDevices.size()) {}

TCopiesJob::~TCopiesJob() {
  for (size_t i = 0; i < FSessions.size(); ++i) Release(i);
}

void TCopiesJob::Release(size_t copy) {
  if (!FSessions[copy]) return;
  std::unique_ptr<TDriveSession> session = std::move(FSessions[copy]);
  try {
    FRecorder.Runner->Run([&] { session.reset(); });  // releasing waits for the drive too
  } catch (...) {
    // A session's release raises nothing worth more than the copy's own outcome.
  }
}

void TCopiesJob::Refuse(size_t copy, const std::string& why, TCopiesSink& sink) {
  Release(copy);
  FResults[copy].State = ctRefused;
  FResults[copy].Why = why;
  sink.CopyRefused(copy, why);
}

void TCopiesJob::Open(TCopiesSink& sink) {
  for (size_t i = 0; i < FDevices.size(); ++i) {
    try {
      FRecorder.SetDevice(FDevices[i]);
      const int index = FRecorder.CurrentIndex();
      FRecorder.Runner->Run([&] { FSessions[i] = FRecorder.Backend().Open(index, duWrite); });
    } catch (const std::exception& e) {
      // A recorder that cannot be had leaves the others to their copies.
      Refuse(i, ExceptionMessageText(e.what()), sink);
    }
  }
}

std::vector<size_t> TCopiesJob::Held() const {
  std::vector<size_t> copies;
  for (size_t i = 0; i < FSessions.size(); ++i)
    if (FSessions[i]) copies.push_back(i);
  return copies;
}

void TCopiesJob::Write(const std::vector<size_t>& copies, TCopiesSink& sink, const TWrite& write) {
  if (copies.empty()) return;
  std::vector<TDriveSession*> sessions;
  for (size_t i : copies) sessions.push_back(FSessions[i].get());
  sink.Writing(copies);
  std::vector<std::exception_ptr> outcomes;
  bool cancelSent = false;
  try {
    // The writes run aside; each progress report comes back as a call nested in the wait.
    FRecorder.Runner->Run([&] {
      outcomes = write(sessions, [&](size_t k, const TWriteProgress& p) {
        bool cancel = false;
        FRecorder.Runner->Call([&] { cancel = sink.CopyProgress(copies[k], p); });
        // One cancel request reaches the library, however often it is asked.
        if (!cancel || cancelSent) return false;
        return cancelSent = true;
      });
    });
  } catch (...) {
    outcomes.assign(copies.size(), std::current_exception());
  }
  if (outcomes.size() != copies.size())
    outcomes.assign(copies.size(),
                    std::make_exception_ptr(TDiscWriteException("The write gave no outcome for this copy")));
  for (size_t k = 0; k < copies.size(); ++k) {
    TCopyResult& result = FResults[copies[k]];
    result.Failure = outcomes[k];
    result.State = outcomes[k] ? ctFailed : ctWritten;
  }
}

std::vector<TCopyResult> TCopiesJob::Run(const TImageRequest& request, TCopiesSink& sink) {
  Open(sink);
  const int64_t folderBytes = FolderSize(request.SourceTree, true);
  for (size_t i : Held()) {
    int64_t freeBytes = 0;
    std::string why;
    try {
      FRecorder.Runner->Run([&] { freeBytes = FSessions[i]->FreeSectors() * 2048; });
    } catch (const TDiscException& e) {
      why = e.what();
    } catch (...) {
      // No answer, no space.
    }
    sink.CopyCapacity(i, folderBytes, freeBytes);
    const std::string refusal = TBurnJob::SpaceRefusal(folderBytes, freeBytes, why);
    if (!refusal.empty()) Refuse(i, refusal, sink);
  }
  {
    struct TEnded {
      TCopiesSink& Sink;
      ~TEnded() { Sink.WriteEnded(); }
    } ended{sink};
    Write(Held(), sink, [&](const std::vector<TDriveSession*>& sessions, const TCopySink& progress) {
      return FRecorder.Backend().WriteCopies(sessions, request, progress);
    });
  }
  Verify(sink, [&](size_t copy) {
    FResults[copy].Verified =
        TVerifyJob(FRecorder, FMediumWaitMs, LogName(copy)).Run(request.SourceTree, sink.CopyVerifySink(copy));
  });
  return FResults;
}

std::vector<TCopyResult> TCopiesJob::Run(const TImageFileRequest& request, TCopiesSink& sink) {
  const TImageStamp before = TImageStamp::Of(request.ImagePath);
  Open(sink);
  {
    struct TEnded {
      TCopiesSink& Sink;
      ~TEnded() { Sink.WriteEnded(); }
    } ended{sink};
    auto writeAs = [&](const TImageFileRequest& asked) {
      return [&, asked](const std::vector<TDriveSession*>& sessions, const TCopySink& progress) {
        return FRecorder.Backend().WriteImageFileCopies(sessions, asked, progress);
      };
    };
    Write(Held(), sink, writeAs(request));
    // The media whose data the image would overwrite, asked about each, and written
    // again once all the others are.
    std::vector<size_t> confirmed;
    for (size_t i : Held()) {
      try {
        if (FResults[i].Failure) std::rethrow_exception(FResults[i].Failure);
      } catch (const TDiscOverwriteException& question) {
        if (sink.ConfirmCopyOverwrite(i, question.what()))
          confirmed.push_back(i);
        else
          FResults[i].Failure = std::make_exception_ptr(TDiscWriteException("Nothing was written."));
      } catch (...) {
      }
    }
    TImageFileRequest overwrite = request;
    overwrite.OverwriteConfirmed = true;
    Write(confirmed, sink, writeAs(overwrite));
  }
  Verify(sink, [&](size_t copy) {
    FResults[copy].Compared = FRecorder.CompareWithImage(
        request.ImagePath, [&](const TBlockProgress& p) { return sink.CopyCompareProgress(copy, p); });
    CheckImageUnchanged(request.ImagePath, before);
  });
  return FResults;
}

// Each copy's differences go to a log of its own, which its recorder's result names: a
// shared log would hold only the last copy's.
std::string TCopiesJob::LogName(size_t copy) {
  const auto base = [&](size_t i) {
    const std::string address = FRecorder.Backend().RecorderAddress(FDevices[i] - 1);
    return address.substr(address.rfind('/') + 1);
  };
  bool alike = false;
  for (size_t i = 0; i < FDevices.size(); ++i) alike |= i != copy && base(i) == base(copy);
  return CopyVerifyLogName(FRecorder.Backend().RecorderAddress(FDevices[copy] - 1), copy + 1, alike);
}

void TCopiesJob::Verify(TCopiesSink& sink, const std::function<void(size_t copy)>& verify) {
  for (size_t i = 0; i < FResults.size(); ++i) {
    if (FResults[i].State != ctWritten || !sink.VerifyCopy(i)) {
      Release(i);
      continue;
    }
    try {
      // A tray cycled before the reading, as the burn of one copy does, so the drive
      // reads the medium afresh; the verification holds the recorder itself.
      FRecorder.Runner->Run([&] {
        FSessions[i]->Eject();
        FSessions[i]->Load();
      });
      Release(i);
      FRecorder.SetDevice(FDevices[i]);
      verify(i);
      FResults[i].State = ctVerified;
    } catch (const std::exception& e) {
      Release(i);
      FResults[i].State = ctUnverified;
      FResults[i].Why = ExceptionMessageText(e.what());
    }
  }
}
