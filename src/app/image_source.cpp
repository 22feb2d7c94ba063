// A disc image file as the window's source: taken from the argument or a drop, burnt as
// it is, and compared block by block with the medium after the burn.
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QStatusBar>
#include <algorithm>

#include "app/application.h"
#include "app/form_parts.h"
#include "app/translation.h"
#include "desktop/inhibit.h"
#include "desktop/shell.h"
#include "drive/drive.h"
#include "jobs/jobs.h"
#include "jobs/verify_job.h"
#include "measure/measure.h"
#include "verify/verify.h"

using form::FromBytes;
using form::TIdleOnExit;

namespace {

constexpr int64_t kBlockBytes = 2048;

// "blocks 100-131 (32): /a.bin, /dir/b.txt"
std::string RangeText(const TBlockExtent& extent) {
  std::string text = "blocks " + std::to_string(extent.First) + "-" +
                     std::to_string(extent.First + extent.Count - 1) + " (" + std::to_string(extent.Count) + ")";
  for (size_t i = 0; i < extent.Files.size(); ++i) text += (i == 0 ? ": " : ", ") + extent.Files[i];
  return text;
}

// The log of a comparison that found differences: each differing or unreadable run of
// blocks with the files the image's tree places there.
std::vector<std::string> DifferenceLines(const TBlockReport& report) {
  std::vector<std::string> lines;
  for (const TBlockExtent& e : report.Different) lines.push_back("differs: " + RangeText(e));
  for (const TBlockExtent& e : report.Unreadable) lines.push_back("cannot be read: " + RangeText(e));
  if (report.BlocksRead < report.TotalBlocks)
    lines.push_back("read " + std::to_string(report.BlocksRead) + " of " + std::to_string(report.TotalBlocks) +
                    " blocks");
  return lines;
}

}  // namespace

void TFormBurn::ConfirmSourceImage(const std::string& path) {
  TImageFileInfo info;
  try {
    // By content: a file read on the recorder's worker, as every slow call is.
    info = DiscRecorder->InspectImageFile(AbsoluteFolder(path));
  } catch (const TDiscImageException& refusal) {
    Shell().MessageBox(this, ApplicationTitle(), WindowText(ExceptionMessageText(refusal.what())),
                       TMessageKind::Plain);
    return;
  }
  AdoptSourceImage(path, info);
}

void TFormBurn::AdoptSourceImage(const std::string& spelled, const TImageFileInfo& info) {
  FSourceRaw = spelled;
  if (EditSourceTree->text() != FromBytes(spelled)) EditSourceTree->setText(FromBytes(spelled));
  SourceImage = info;
  // The name is inside the image: it burns as it is.
  EditVolumeName->setText(FromBytes(info.VolumeName));
  EditVolumeName->setReadOnly(true);
  FolderBytes = info.Bytes;
  ShowStatus(tr("Size of folder to burn: %1").arg(FromBytes(FormatSize(FolderBytes))));
  StatusBar1->repaint();
  FSettledSource = EditSourceTree->text();
}

void TFormBurn::LeaveSourceImage() {
  if (!SourceImage) return;
  SourceImage.reset();
  EditVolumeName->setReadOnly(false);
}

void TFormBurn::BurnSourceImage() {
  std::string why;
  const int64_t freeBytes = ::MediumFreeBytes(*DiscRecorder, *DiscWrite, ChosenRecorder(), &why);
  // Exact, in blocks, on a blank medium; one that holds data is written from its start
  // when it is overwriteable, which the write itself measures, asks and refuses.
  std::string refusal = ExceptionMessageText(why);
  if (why.empty() && MediumState(*DiscWrite) == msBlank)
    refusal = TBurnImageJob::SpaceRefusal(SourceImage->Blocks, freeBytes / kBlockBytes);
  if (!refusal.empty()) {
    Shell().MessageBox(this, ApplicationTitle(), WindowText(refusal), TMessageKind::Plain);
    return;
  }
  TSleepInhibit sleepLock(tr("Burning a disc"));
  ShowBurnStarting();
  try {
    TIdleOnExit idle(*this);
    TImageFileRequest request;
    request.ImagePath = SourceImage->Path;
    request.FinalizeMedia = CheckBoxFinalize->isChecked();
    TBurnImageJob(*DiscRecorder, *DiscWrite).Run(request, *this);
  } catch (...) {
    JobFailed(true);
    return;
  }
  // A comparison that had its say has told it already.
  if (FNoticeDue) ShowResult(kBurnCompleteText);
  JobEnded(WindowText(kBurnCompleteText), true);
  AfterJob();
}

bool TFormBurn::ConfirmOverwrite(const std::string& question) {
  return Shell().Question(this, ApplicationTitle(), WindowText(question));
}

bool TFormBurn::VerifyProgress(const TBlockProgress& progress) {
  LabelStatus->setText(FromBytes(ShortenMiddle(form::CompareText(SourceImage->Path), 60)));
  LabelTime->setText("");
  // Blocks fit the bar's int: a medium has fewer than 2^31 of them.
  SetBarRange(int(progress.TotalBlocks), int(progress.DoneBlocks));
  RepaintChanged();
  QCoreApplication::processEvents();
  return CancelRequested;
}

void TFormBurn::Verified(const TBlockReport& report) {
  TVerifyResult result;
  result.Outcome = report.Cancelled ? voCancelled : report.Whole() ? voEqual : voDifferent;
  if (result.Outcome != voCancelled) Compared(result.Outcome == voEqual);
  if (result.Outcome == voDifferent) {
    result.Mismatches = DifferenceLines(report);
    WriteVerifyLog(result);
    if (!result.LogPath.empty()) LogWritten(result.LogPath);
  }
  const std::string text = VerifyResultText(result.Outcome);
  ShowResult(text);
  JobEnded(WindowText(text), result.Outcome == voEqual);
  TellLogPlace(result);
}
