#pragma once
// A scripted stand-in for the disc libraries, for what a real drive cannot be made to
// do: a given failure, a given progress sequence, a recorder that cannot be opened.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "disc/backend.h"

struct TFakeRecorder {
  std::string Product;
  std::string Address;
  int64_t FreeSectors = 0;
  bool FreeSectorsFail = false;   // the medium cannot tell
  bool ProductFails = false;      // reading the product id raises
  bool MediumPresent = true;
  bool Blank = false;             // the medium holds nothing (heuristically blank)
  std::string MediumFolder;       // local folder that stands for the medium's content
  std::string Holdings;           // what the medium holds, as MediumHoldings says it ("": nothing)
  std::string EraseRefusal;       // why the erase refuses the medium, as the erase raises it ("": it does not)
  bool InUse = false;             // another program holds it: opening it raises that it is in use
};

TFakeRecorder FakeRecorder(const std::string& product, const std::string& address, int64_t freeSectors = 0);
TWriteProgress WriteReport(TWriteAction action, int32_t total, int32_t elapsed, int32_t remaining);

class TFakeBackend : public TDiscBackend {
 public:
  std::vector<TFakeRecorder> Recorders;
  bool CountFails = false;

  // Write script: progress reports in order; the write then fails with WriteError
  // when it is set. Each report may run a hook first (to click a control, say).
  std::vector<TWriteProgress> WriteScript;
  std::map<size_t, std::function<void()>> WriteHooks;
  std::string WriteError;
  bool FailOnCancel = true;      // a cancelled write raises, as the library's does

  std::vector<std::pair<int32_t, int32_t>> EraseScript;
  std::function<void(size_t)> AfterEraseReport;  // runs after report i was handled
  std::string EraseError;

  // What happened.
  std::vector<std::string> Calls;
  int CancelsReceived = 0;
  std::vector<TImageRequest> Writes;
  std::vector<bool> Erases;      // full?

  // Disc image files: what InspectImageFile answers for a path (any other raises that it
  // is no disc image); the question a write of one raises until it is confirmed ("": none);
  // the comparison's progress reports and its report.
  std::map<std::string, TImageFileInfo> Images;
  std::string OverwriteQuestion;
  std::vector<TBlockProgress> CompareScript;
  TBlockReport CompareReport;
  std::vector<TImageFileRequest> ImageWrites;
  std::vector<std::string> Comparisons;   // the image each comparison read
  std::vector<std::string> Inspected;     // the paths asked about

  int Opened = 0;                // sessions opened
  // Drive calls (open, medium, tray, write, erase, the medium's tree) that ran on the
  // window's thread, which must leave them to a thread aside.
  int CallsOnWindowThread = 0;
  // With WatchWindow, each drive call aside waits until the window's thread has run an
  // event posted to it; these are the calls during which it ran none (within a minute:
  // only a window that waits for the call itself stays silent that long).
  bool WatchWindow = false;
  int CallsWindowSleptThrough = 0;

  int RecorderCount() override;
  std::string RecorderProduct(int index) override;
  std::string RecorderAddress(int index) override;
  std::unique_ptr<TDriveSession> Open(int index, TDriveUse use) override;
  TImageFileInfo InspectImageFile(const std::string& path) override;
};
