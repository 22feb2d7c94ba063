/*
 * Gives every backend its shared defaults: user-facing texts for media that are missing, open,
 * blank or removed; refusals for session features a recorder lacks; and copies written one after
 * another. It also covers lookup by address, queries that each open a brief read session, and a
 * medium tree that holds its session open. Every query goes through IndexOf and then Open(index,
 * duRead). The session lives only as long as the query or the tree that holds it.
 */
#include "disc/backend.h"

#include "fs/paths.h"

std::string NoMediumText(const std::string& discPath) { return "Non medium in drive: " + discPath; }

std::string TrayOpenText(const std::string& discPath) {
  return "The tray of " + discPath + " is open: put the disc in and close it.";
}

std::string BlankMediumText(const std::string& discPath) {
  return "The medium in " + discPath + " is blank: there is nothing on it to read.";
}

std::string MediumGoneText(const std::string& discPath) {
  return "The medium is no longer in " + discPath + ": what the write left on it cannot be read";
}

// These base methods refuse with an exception. Sessions that can check, write image files or read
// blocks override them.
TChecksumReport TDriveSession::CheckChecksums(const TChecksumSink&) {
  throw TDiscException("This recorder cannot check checksums");
}

void TDriveSession::WriteImageFile(const TImageFileRequest&, const TWriteSink&) {
  throw TDiscWriteException("This recorder cannot write image files");
}

TBlockReport TDriveSession::CompareWithImage(const std::string&, const TBlockSink&) {
  throw TDiscException("This recorder cannot compare blocks");
}

TBlockReport TDriveSession::ReadRecordedArea(const std::string&, int, const TBlockSink&) {
  throw TDiscException("This recorder cannot read blocks");
}

namespace {

// One copy after another, each through its session's own write.
std::vector<std::exception_ptr> EachInTurn(const std::vector<TDriveSession*>& sessions, const TCopySink& progress,
                                           const std::function<void(TDriveSession&, const TWriteSink&)>& write) {
  // Each outcome starts as a null exception_ptr, which is what a copy written well reports.
  std::vector<std::exception_ptr> outcomes(sessions.size());
  bool cancelled = false;
  for (size_t i = 0; i < sessions.size(); ++i) {
    try {
      // After any sink has answered true, each later copy is never started and gets its own "Write
      // cancelled".
      if (cancelled) throw TDiscWriteException("Write cancelled");
      // The sink passes the copy's index i with each report, and the cancel is sticky: once
      // progress answers true, every later report of that write answers true too. With no progress
      // sink, a write is never cancelled by its reports.
      write(*sessions[i], [&](const TWriteProgress& p) { return cancelled = (progress && progress(i, p)) || cancelled; });
    } catch (...) {
      // A failure is recorded for this copy only, and the loop goes on with the next session.
      outcomes[i] = std::current_exception();
    }
  }
  return outcomes;
}

}  // namespace

std::vector<std::exception_ptr> TDiscBackend::WriteCopies(const std::vector<TDriveSession*>& sessions,
                                                          const TImageRequest& request, const TCopySink& progress) {
  // request is captured by reference, which holds because the lambda lives only during EachInTurn.
  return EachInTurn(sessions, progress,
                    [&](TDriveSession& s, const TWriteSink& sink) { s.Write(request, sink); });
}

std::vector<std::exception_ptr> TDiscBackend::WriteImageFileCopies(const std::vector<TDriveSession*>& sessions,
                                                                   const TImageFileRequest& request,
                                                                   const TCopySink& progress) {
  return EachInTurn(sessions, progress,
                    [&](TDriveSession& s, const TWriteSink& sink) { s.WriteImageFile(request, sink); });
}

TImageFileInfo TDiscBackend::InspectImageFile(const std::string& path) {
  throw TDiscImageException(path + " cannot be inspected here");
}

int TDiscBackend::IndexOf(const std::string& address) {
  // Trailing slashes are stripped so that "/dev/sr0/" matches "/dev/sr0".
  const std::string a = WithoutTrailingSlashes(address);
  const int count = RecorderCount();
  // The first recorder with an equal address wins; RecorderCount may raise.
  for (int i = 0; i < count; ++i)
    if (RecorderAddress(i) == a) return i;
  return -1;
}

// The session is a temporary released at the end of the statement, so the recorder is held only
// for the query.
int64_t TDiscBackend::FreeSectors(int index) { return Open(index, duRead)->FreeSectors(); }

bool TDiscBackend::MediumHeuristicallyBlank(int index) { return Open(index, duRead)->MediumHeuristicallyBlank(); }

bool TDiscBackend::MediumPresent(const std::string& address) {
  try {
    const int index = IndexOf(address);
    // IndexOf and Open may raise, for a failed listing or a busy recorder, and any exception is
    // answered as no medium.
    return index >= 0 && Open(index, duRead)->MediumReadable();
  } catch (...) {
    return false;
  }
}

namespace {

// A medium tree that keeps the session it was read through.
class TSessionTree : public TFileTree {
 public:
  TSessionTree(std::unique_ptr<TDriveSession> session, std::unique_ptr<TFileTree> tree)
      : FSession(std::move(session)), FTree(std::move(tree)) {}
  // The tree is destroyed before the session it reads through.
  ~TSessionTree() override { FTree.reset(); }
  bool ListFolder(const std::string& folder, std::vector<TFileEntry>& entries) override {
    return FTree->ListFolder(folder, entries);
  }
  int64_t FileSize(const std::string& path) override { return FTree->FileSize(path); }
  TFolderId FolderId(const std::string& folder) override { return FTree->FolderId(folder); }
  std::unique_ptr<TFileReader> OpenRead(const std::string& path) override { return FTree->OpenRead(path); }

 private:
  // Kept only so the recorder stays acquired while the tree is in use.
  std::unique_ptr<TDriveSession> FSession;
  std::unique_ptr<TFileTree> FTree;
};

}  // namespace

std::unique_ptr<TFileTree> TDiscBackend::OpenMediumTree(const std::string& address) {
  const int index = IndexOf(address);
  // An unknown address raises instead of returning an empty tree.
  if (index < 0) throw TDiscException("No recorder at " + address);
  auto session = Open(index, duRead);
  // The tree is taken from the session before the session moves into the wrapper.
  auto tree = session->OpenTree();
  return std::make_unique<TSessionTree>(std::move(session), std::move(tree));
}
