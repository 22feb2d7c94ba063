// Building the image of a folder and writing it as a new session.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "disc/burn_estimate.h"
#include "disc/burnia/library.h"
#include "disc/burnia/session.h"
#include "disc/burnia/write_options.h"
#include "fs/local_walk.h"
#include "fs/paths.h"

namespace burnia {
namespace {

// The first source file that could not be read while the image was produced.
// libisofs names only its own file sources in its messages ("UNKNOWN SOURCE" for
// ours) and reads in a thread of its own.
class TReadTrouble {
 public:
  void Note(const std::string& path, const std::string& why) {
    std::lock_guard<std::mutex> lock(FLock);
    if (FText.empty()) FText = "Cannot read file " + path + ": " + why;
  }
  std::string Text() {
    std::lock_guard<std::mutex> lock(FLock);
    return FText;
  }

 private:
  std::mutex FLock;
  std::string FText;
};

// What the files of one folder share.
struct TSourceFolder {
  std::string Path;
  std::shared_ptr<TReadTrouble> Trouble;
};

// One source file in the image: the contents stream libisofs reads it through, and
// what the file looked like when it went into the tree (a file that differs after the
// write did not reach the medium as it is). libisofs asks for one 2 KiB block at a
// time; reading the file in large pieces instead spares a system call per block, and
// the file needs no chain of libisofs file sources, one per folder above it.
// What a source file needs while libisofs reads it: one file at a time, so kept apart
// from the record every file has for the whole burn.
struct TOpenSource {
  TFd Fd;
  std::unique_ptr<char[]> Buffer;
  size_t Have = 0;
  size_t At = 0;
  off_t Delivered = 0;  // bytes handed to libisofs since the open
};

struct TSourceFile {
  std::shared_ptr<const TSourceFolder> Folder;
  std::string Name;
  off_t Size = 0;
  struct timespec Mtime {};
  dev_t Dev = 0;
  ino_t Ino = 0;
  std::unique_ptr<TOpenSource> Open;  // only while open

  std::string Path() const { return Folder->Path == "/" ? "/" + Name : Folder->Path + "/" + Name; }
  void NoteTrouble(const std::string& why) const { Folder->Trouble->Note(Path(), why); }
};

// Every file of the burn, in the walk's order; a file stays where it is put, as the
// image's streams point at it.
using TSourceFiles = std::deque<TSourceFile>;

std::string Why(int err) { return std::strerror(err); }

constexpr size_t kReadPiece = 256 * 1024;
// Not one of libisofs's own file-system ids; with the device and inode it lets
// libisofs store hard-linked files once, as it does for its own sources.
constexpr unsigned kStreamFsId = 0x50574C4E;

// struct iso_stream, whose member "class" C++ cannot name; same layout.
struct TIsoStreamLayout {
  IsoStreamIface* Class;
  int Refcount;
  void* Data;
};

TSourceFile* FileOf(IsoStream* stream) {
  return static_cast<TSourceFile*>(reinterpret_cast<TIsoStreamLayout*>(stream)->Data);
}

int StreamOpen(IsoStream* stream) {
  TSourceFile* f = FileOf(stream);
  if (f->Open) return int(ISO_FILE_ALREADY_OPENED);
  // Non-blocking: a FIFO put in the file's place would wait for a writer forever.
  TFd fd(::open(f->Path().c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
  if (fd.Get() < 0) {
    const int err = errno;
    f->NoteTrouble(Why(err));
    return int(err == EACCES || err == EPERM ? ISO_FILE_ACCESS_DENIED
               : err == ENOENT               ? ISO_FILE_DOESNT_EXIST
                                             : ISO_FILE_ERROR);
  }
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    f->NoteTrouble("it is no longer a regular file");
    return int(ISO_FILE_ERROR);
  }
  std::unique_ptr<TOpenSource> open(new (std::nothrow) TOpenSource);
  if (!open) return int(ISO_OUT_OF_MEM);
  open->Buffer.reset(new (std::nothrow) char[kReadPiece]);
  if (!open->Buffer) return int(ISO_OUT_OF_MEM);
  open->Fd = std::move(fd);
  f->Open = std::move(open);
  // libisofs's own answer for a file whose size changed since it was added.
  return st.st_size == f->Size ? 1 : st.st_size > f->Size ? 2 : 3;
}

int StreamClose(IsoStream* stream) {
  TSourceFile* f = FileOf(stream);
  if (!f->Open) return int(ISO_FILE_NOT_OPENED);
  f->Open.reset();
  return 1;
}

off_t StreamSize(IsoStream* stream) { return FileOf(stream)->Size; }

int StreamRead(IsoStream* stream, void* buffer, size_t count) {
  TSourceFile* f = FileOf(stream);
  TOpenSource* o = f->Open.get();
  if (!o) return int(ISO_FILE_NOT_OPENED);
  char* out = static_cast<char*>(buffer);
  size_t done = 0;
  while (done < count) {
    if (o->At == o->Have) {
      ssize_t got;
      do got = ::read(o->Fd.Get(), o->Buffer.get(), kReadPiece);
      while (got < 0 && errno == EINTR);
      if (got < 0) {
        f->NoteTrouble(Why(errno));
        return int(ISO_FILE_READ_ERROR);
      }
      if (got == 0) {
        // libisofs would fill the rest of the file with zeros and say nothing: a file
        // whose size the file system overstates (one in /sys, a stale size on a network
        // file system) must not reach the disc so.
        if (o->Delivered + off_t(done) < f->Size) {
          f->NoteTrouble("it ended after " + std::to_string(o->Delivered + off_t(done)) + " of its " +
                         std::to_string(f->Size) + " bytes");
          return int(ISO_FILE_READ_ERROR);
        }
        break;
      }
      o->Have = size_t(got);
      o->At = 0;
    }
    const size_t n = std::min(count - done, o->Have - o->At);
    std::memcpy(out + done, o->Buffer.get() + o->At, n);
    o->At += n;
    done += n;
  }
  o->Delivered += off_t(done);
  return int(done);
}

int StreamRepeatable(IsoStream*) { return 1; }

void StreamId(IsoStream* stream, unsigned int* fsId, dev_t* devId, ino_t* inoId) {
  const TSourceFile* f = FileOf(stream);
  *fsId = kStreamFsId;
  *devId = f->Dev;
  *inoId = f->Ino;
}

// The file itself belongs to the write, which checks it once the image has gone.
void StreamFree(IsoStream* stream) {
  FileOf(stream)->Open.reset();
}

int StreamUpdateSize(IsoStream* stream) {
  TSourceFile* f = FileOf(stream);
  struct stat st {};
  if (::stat(f->Path().c_str(), &st) != 0) return int(ISO_FILE_ERROR);
  f->Size = st.st_size;
  f->Mtime = st.st_mtim;
  return 1;
}

IsoStreamIface SourceFileClass = {1,          {'p', 'w', 'f', 's'}, StreamOpen, StreamClose,
                                  StreamSize, StreamRead,           StreamRepeatable, StreamId,
                                  StreamFree, StreamUpdateSize,     nullptr,          nullptr,
                                  nullptr};

// A stream over one source file with one reference, ours until a node takes it.
// libisofs frees a stream with free() when its last reference goes: it is made by malloc.
TIsoStreamPtr NewSourceStream(TSourceFile* file) {
  TMalloced<TIsoStreamLayout> made(static_cast<TIsoStreamLayout*>(std::malloc(sizeof(TIsoStreamLayout))));
  if (!made) return nullptr;
  *made = {&SourceFileClass, 1, file};
  return TIsoStreamPtr(reinterpret_cast<IsoStream*>(made.release()));
}

// Owner, mode and times as Rock Ridge records them for a node, as the walk found them.
struct TAttributes {
  mode_t Mode = 0;
  uid_t Uid = 0;
  gid_t Gid = 0;
  time_t Accessed = 0, Modified = 0, Changed = 0;

  static TAttributes Of(const struct stat& st) {
    return {st.st_mode, st.st_uid, st.st_gid, st.st_atime, st.st_mtime, st.st_ctime};
  }
};

void CopyAttributes(IsoNode* node, const TAttributes& a) {
  iso_node_set_permissions(node, a.Mode & 07777);
  iso_node_set_uid(node, a.Uid);
  iso_node_set_gid(node, a.Gid);
  iso_node_set_atime(node, a.Accessed);
  iso_node_set_mtime(node, a.Modified);
  iso_node_set_ctime(node, a.Changed);
}

// Whether the walk's user may read the file, without opening it: its owner with the
// owner's read bit may (an ACL never takes that from the owner); anyone else asks the
// system, which weighs groups, ACLs and privileges as an open would.
bool MayRead(int folderFd, const char* name, const struct stat& st) {
  if (st.st_uid == ::geteuid() && (st.st_mode & S_IRUSR)) return true;
  return ::faccessat(folderFd, name, R_OK, AT_EACCESS) == 0;
}

// What the folder to burn holds, found by the one walk of it: counted ahead of the
// build, so that the first progress event can tell how long the whole burn will take,
// and kept in the walk's order, so that neither the build nor the check after the write
// looks an entry up again. What cannot be read fails the burn here, before the build.
class TSourceListing : public TLocalWalk {
 public:
  // One step of the build: a folder entered (its own path), one left, a file added.
  struct TStep {
    enum TKind : uint8_t { skEnter, skLeave, skFile } Kind;
    TAttributes Attributes;
    std::shared_ptr<const TSourceFolder> Folder;  // skEnter
    TSourceFile* File = nullptr;                  // skFile
  };

  // files receives every file, which the write owns; tick runs once per entry and may
  // raise to stop the walk.
  TSourceListing(TSourceFiles& files, std::function<void()> tick)
      : FFiles(files), FTick(std::move(tick)) {}

  int64_t Bytes = 0;
  int64_t Entries = 0;
  TAttributes Root;  // the burnt folder's own, which the disc's root takes
  std::vector<TStep> Steps;
  const std::shared_ptr<TReadTrouble> Trouble = std::make_shared<TReadTrouble>();

  void List(const std::string& folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0)
      throw TDiscImageException("Cannot read folder " + folder + ": " + Why(errno));
    if (!S_ISDIR(st.st_mode)) throw TDiscImageException("Not a folder: " + folder);
    Root = TAttributes::Of(st);
    FFolders.assign(1, std::make_shared<const TSourceFolder>(TSourceFolder{folder, Trouble}));
    Walk(folder, true);
  }

 protected:
  void Unreadable(const std::string& path, int error) override {
    throw TDiscImageException("Cannot read " + path + ": " + Why(error));
  }

  bool Enter(const char*, const struct stat& st) override {
    FTick();
    ++Entries;
    FFolders.push_back(std::make_shared<const TSourceFolder>(TSourceFolder{FolderPath(), Trouble}));
    Steps.push_back({TStep::skEnter, TAttributes::Of(st), FFolders.back(), nullptr});
    return true;
  }

  void Leave() override {
    FFolders.pop_back();
    Steps.push_back({TStep::skLeave, {}, nullptr, nullptr});
  }

  void File(const char* name, const struct stat& st) override {
    FTick();
    ++Entries;
    Bytes += st.st_size;
    if (!MayRead(FolderFd(), name, st))
      throw TDiscImageException("Cannot read file " + Folder() + name + ": " + Why(errno));
    TSourceFile& file = FFiles.emplace_back();
    file.Folder = FFolders.back();
    file.Name = name;
    file.Size = st.st_size;
    file.Mtime = st.st_mtim;
    file.Dev = st.st_dev;
    file.Ino = st.st_ino;
    Steps.push_back({TStep::skFile, TAttributes::Of(st), nullptr, &file});
  }

 private:
  TSourceFiles& FFiles;
  std::function<void()> FTick;
  std::vector<std::shared_ptr<const TSourceFolder>> FFolders;  // the path walked, the root's first
};

// The folder's contents added to the image from what the one walk of it found.
class TTreeBuilder {
 public:
  // tick runs once per entry; it may raise to stop the build.
  TTreeBuilder(IsoImage* image, const TImageHold* hold, std::function<void()> tick)
      : FImage(image), FHold(hold), FTick(std::move(tick)) {}

  // What the streams could not read, once the image has been produced.
  std::string Trouble() const { return FTrouble ? FTrouble->Text() : ""; }

  void AddContents(IsoDir* target, const TSourceListing& listing) {
    FTrouble = listing.Trouble;
    // The disc's root stands for the burnt folder: it takes its owner, mode and times.
    CopyAttributes(reinterpret_cast<IsoNode*>(target), listing.Root);
    FTargets.assign(1, target);
    for (const TSourceListing::TStep& step : listing.Steps) {
      if (step.Kind == TSourceListing::TStep::skLeave) {
        FTargets.pop_back();
        continue;
      }
      FTick();
      if (step.Kind == TSourceListing::TStep::skEnter)
        Enter(*step.Folder, step.Attributes);
      else
        AddFile(step.File, step.Attributes);
    }
  }

 private:
  void Enter(const TSourceFolder& folder, const TAttributes& attributes) {
    const std::string& path = folder.Path;
    const char* name = path.c_str() + path.rfind('/') + 1;
    IsoDir* parent = FTargets.back();
    IsoNode* existing = nullptr;
    IsoDir* sub = nullptr;
    if (iso_dir_get_node(parent, name, &existing) == 1 && iso_node_get_type(existing) == LIBISO_DIR) {
      // An earlier session's folder: merged, and shown as the burnt folder has it now,
      // as the root is.
      sub = reinterpret_cast<IsoDir*>(existing);
      CopyAttributes(existing, attributes);
    } else {
      if (existing) iso_node_remove(existing);
      IsoNode* node = nullptr;
      const int r = iso_tree_add_new_node(FImage, parent, name, path.c_str(), &node);
      if (r < 0 || !node || iso_node_get_type(node) != LIBISO_DIR)
        throw TDiscImageException("Cannot add folder " + path + ": " + (r < 0 ? IsoErrorText(r) : "not a folder"));
      sub = reinterpret_cast<IsoDir*>(node);
    }
    FTargets.push_back(sub);
  }

  // The file is read only once libisofs writes its data.
  void AddFile(TSourceFile* file, const TAttributes& attributes) {
    // The image would hold itself as it grows: changed by the time it is checked.
    if (FHold && FHold->IsHeldFile(file->Dev, file->Ino))
      throw TDiscWriteException("The image file " + FHold->Path() + " lies inside the folder to burn");
    const char* name = file->Name.c_str();
    IsoDir* target = FTargets.back();
    IsoNode* existing = nullptr;
    if (iso_dir_get_node(target, name, &existing) == 1 && existing) iso_node_remove(existing);
    TIsoStreamPtr stream = NewSourceStream(file);
    if (!stream) throw TDiscImageException("Cannot add file " + file->Path() + ": " + IsoErrorText(int(ISO_OUT_OF_MEM)));
    IsoFile* node = nullptr;
    const int r = iso_image_add_new_file(FImage, target, name, stream.get(), &node);
    if (r < 0 || !node) throw TDiscImageException("Cannot add file " + file->Path() + ": " + IsoErrorText(r));
    stream.release();  // the node holds our reference now
    // What libisofs takes from the file system for a node of its own.
    IsoNode* n = reinterpret_cast<IsoNode*>(node);
    CopyAttributes(n, attributes);
    iso_node_set_hidden(n, 0);
  }

  IsoImage* FImage;
  const TImageHold* FHold;                  // nullptr on a drive
  std::shared_ptr<TReadTrouble> FTrouble;
  std::function<void()> FTick;
  std::vector<IsoDir*> FTargets;            // the folders of the image being filled
};

// The volume id holds 32 bytes; libisofs would cut a character in two.
std::string VolumeId(const std::string& name) {
  std::string volume = name.substr(0, 32);
  if (name.size() > 32)
    while (!volume.empty() && (static_cast<unsigned char>(name[volume.size()]) & 0xC0) == 0x80) volume.pop_back();
  return volume;
}

// One write of a folder as a new session, in the order it happens: check the medium,
// count the folder, build the tree, lay it out, check the space, write and poll, check
// the sources, commit. A cancel or a failure before the commit leaves image files and
// overwriteable media as they were, but for a format the medium needed first; on media
// with a table of contents, whatever the drive took of the session stays there once
// the write has begun. The error then says what the medium holds and takes now.
class TImageWriter {
 public:
  TImageWriter(TDrive& drive, TImageHold* hold, const TImageRequest& request, const TWriteSink& progress)
      : FDrive(drive), FHold(hold), FRequest(request), FProgress(progress) {}

  void Run() {
    try {
      CheckMedium();
      CountSource();
      BuildTree();
      LayOut();
      CheckSpace();
      WriteAndPoll();
      CheckSources();
      Commit();
    } catch (const TDiscMediumChangedException&) {
      throw;
    } catch (const std::exception& e) {
      // What the progress handler raised is the caller's own, and goes back unchanged.
      if (!FFormatted || FHandlerThrew) throw;
      throw TDiscMediumChangedException(
          WithNote(e.what(), Capitalized(MediumName()) + " is now formatted; nothing else was written to it"));
    }
  }

 private:
  burn_drive* Drive() const { return FDrive.Get(); }
  const std::string& Address() const { return FDrive.Recorder().Address; }
  double Seconds() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - FStart).count(); }

  void CheckMedium() {
    TakeMessages();  // what earlier calls left is not this write's
    const auto status = isoburn_disc_get_status(Drive());
    if (status == BURN_DISC_FULL) throw TDiscWriteException("The medium is closed: nothing can be added to it");
    if (status != BURN_DISC_BLANK && status != BURN_DISC_APPENDABLE)
      Fail<TDiscWriteException>("No writable medium in " + Address());
    // A simulation changes nothing: refused before anything would be formatted or closed.
    if (FRequest.Simulate) CheckCanSimulate(FDrive);
    FPolicy = PolicyFor(FactsOf(FDrive));
    if (FPolicy.FormatFirst) Format();
    // A track an earlier write left open (a crash, another program) is closed first.
    if (!FRequest.Simulate) CloseOpenTrack(FDrive);
    FFree = FreeSectorsOf(FDrive);
    int lba = 0, nwa = 0;
    if (isoburn_disc_track_lba_nwa(Drive(), nullptr, 0, &lba, &nwa) != 1) nwa = 0;
    FReport.StartLba = FReport.LastReadLba = FReport.LastWrittenLba = nwa;
    CheckNewestSession(FDrive);
    // What the medium held before, to tell after a failed write what it holds now.
    FStatusBefore = isoburn_disc_get_status(Drive());
    FSessionsBefore = SessionsOf(Drive()).size();
    // A session that a cancelled or failed write left is passed over: the new one
    // builds on the newest whole session before it.
    FBaseLba = BaseSessionOf(FDrive);
  }

  // Formatted first where the medium comes unformatted (BD-RE, DVD-RAM).
  void Format() {
    const std::exception_ptr after = FormatToDefaultSize(FDrive, [this] { return Deliver(waFormattingMedia, 0); });
    FFormatted = true;
    if (after) std::rethrow_exception(after);
  }

  // The whole burn's estimate, from the folder's size and entries and the recorder's
  // speed; the steps refine it as they go. The walk's findings are kept for the build.
  void CountSource() {
    FListing = std::make_unique<TSourceListing>(FFiles, [this] {
      if (Pulse(waValidatingMedia, 0)) throw TDiscWriteException("Write cancelled");
    });
    FListing->List(WithoutTrailingSlashes(FRequest.SourceTree));
    TBurnEstimate::TRates rates;
    // kB/s of 1000 bytes; an image file has none worth the name.
    if (!FDrive.Recorder().Image) rates.WriteBytesPerSecond = 1000.0 * burn_drive_get_write_speed(Drive());
    FEstimate = TBurnEstimate(FListing->Bytes, FListing->Entries, rates);
  }

  // The medium's newest session with the folder's contents added. Nothing is written
  // yet: a cancel here leaves the medium as it was.
  void BuildTree() {
    FImage = ReadImage(Drive(), true, FBaseLba);
    TakeMessages();
    if (!FRequest.VolumeName.empty()) iso_image_set_volume_id(FImage.get(), VolumeId(FRequest.VolumeName).c_str());
    iso_image_set_ignore_aclea(FImage.get(), 3);
    iso_tree_set_follow_symlinks(FImage.get(), 1);
    FBuilder = std::make_unique<TTreeBuilder>(FImage.get(), FHold, [this] {
      FEstimate.Building(Seconds(), ++FBuilt);
      if (Pulse(waValidatingMedia, 0)) throw TDiscWriteException("Write cancelled");
    });
    FBuilder->AddContents(iso_image_get_root(FImage.get()), *FListing);
    FListing.reset();  // the files themselves stay, for the streams and the check after the write
    // libisofs tells of files it could not take only through the queue.
    if (const std::string trouble = TakeMessages().Text; !trouble.empty()) throw TDiscImageException(trouble);
  }

  // Laying out a large tree takes seconds; it runs beside the progress events, and a
  // cancel asked for meanwhile is carried out once it is over.
  void LayOut() {
    const char* id = iso_image_get_volume_id(FImage.get());
    const std::string volume = !FRequest.VolumeName.empty() ? FRequest.VolumeName : id ? id : "";
    FEstimate.LayingOut(Seconds());
    auto layout = std::async(std::launch::async,
                             [&] { return std::make_unique<TSessionImage>(Drive(), FImage.get(), volume); });
    bool cancel = false;
    std::exception_ptr thrown;
    while (layout.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
      try {
        cancel = Deliver(waValidatingMedia, 0) || cancel;
      } catch (...) {
        if (!thrown) thrown = std::current_exception();
      }
      FLastPulse = std::chrono::steady_clock::now();
    }
    FSession = layout.get();
    LetTreeGo();
    if (thrown) std::rethrow_exception(thrown);
    if (cancel) throw TDiscWriteException("Write cancelled");
    FSectors = FSession->Sectors();
    FReport.SectorCount = int32_t(std::min<int64_t>(FSectors, INT32_MAX));
  }

  // The session's writer holds the tree from now on, and lets it go once it has
  // written it: before the session is read back into a tree of its own for the UDF
  // volume, which would otherwise sit beside this one.
  void LetTreeGo() {
    // libisoburn keeps the image it read until another takes its place.
    IsoImage* raw = nullptr;
    if (iso_image_new("", &raw) >= 0) {
      TIsoImagePtr none(raw);
      if (isoburn_attach_image(Drive(), none.get()) == 1) none.release();  // libisoburn's reference now
    }
    FImage.reset();
  }

  void CheckSpace() {
    if (FSectors > FFree)
      throw TDiscWriteException("The image needs " + std::to_string(FSectors) + " sectors but the medium has only " +
                                std::to_string(FFree) + " free");
  }

  TWriteOptsPtr WriteOptions() {
    TWriteOptsPtr options(burn_write_opts_new(Drive()));
    if (!options) Fail<TDiscWriteException>("Cannot make write options");
    burn_write_opts* o = options.get();
    // Overwriteable media and image files take further sessions by libisoburn's
    // emulation, not by leaving the medium open; DAO-only media are closed by the write.
    const bool close = FRequest.FinalizeMedia || FPolicy.WriteCloses || isoburn_needs_emulation(Drive()) != 0;
    burn_write_opts_set_multi(o, close ? 0 : 1);
    burn_write_opts_set_underrun_proof(o, 1);
    ApplyWriteOptions(FDrive, o, FRequest.Simulate);
    // One fsync at the end of an image file rather than one every 16 MB.
    burn_write_opts_set_stdio_fsync(o, 1);
    char reasons[BURN_REASONS_LEN] = "";
    if (burn_write_opts_auto_write_type(o, FSession->Disc(), reasons, 0) == BURN_WRITE_NONE)
      throw TDiscWriteException(std::string("The medium cannot take this write: ") + reasons);
    return options;
  }

  void WriteAndPoll() {
    const TWriteOptsPtr options = WriteOptions();
    // The last moment at which a cancel leaves the medium as it was.
    if (Deliver(waValidatingMedia, 0)) throw TDiscWriteException("Write cancelled");
    FLaidOut = true;
    isoburn_disc_write(options.get(), FSession->Disc());
    FCancelled = PollWrite(Drive(), FCancelled, FEscaped, [this](TWriteAction action, int sector) {
      if (sector > 0) FReport.LastReadLba = FReport.LastWrittenLba = FReport.StartLba + sector;
      return Deliver(action, std::max(0, sector));
    });
  }

  // libisofs pads a file that shrank and cuts one that grew; either way the disc would
  // not hold the file. Named here, whatever the library said about it. The session is
  // not activated yet: a cancel still leaves the medium as it was.
  void CheckSources() {
    int64_t checked = 0;
    // The files come folder by folder, as the walk found them: each is looked up in its
    // folder, opened once, rather than along its whole path.
    const TSourceFolder* folder = nullptr;
    TFd folderFd;
    int folderError = 0;
    for (const TSourceFile& f : FFiles) {
      FEstimate.Checking(Seconds(), checked++);
      try {
        if (!FEscaped && Pulse(waFinalization, int(FSectors))) FCancelled = true;
      } catch (...) {
        FEscaped = std::current_exception();
        FCancelled = true;
      }
      if (f.Folder.get() != folder) {
        folder = f.Folder.get();
        folderFd = TFd(::open(folder->Path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        folderError = folderFd.Get() < 0 ? errno : 0;
      }
      struct stat st {};
      const int error = folderError ? folderError : ::fstatat(folderFd.Get(), f.Name.c_str(), &st, 0) != 0 ? errno : 0;
      if (error != 0)
        FChanged = error == ENOENT ? "File vanished during the write: " + f.Path()
                                   : "Cannot check " + f.Path() + " after the write: " + Why(error);
      else if (st.st_size != f.Size || st.st_mtim.tv_sec != f.Mtime.tv_sec ||
               st.st_mtim.tv_nsec != f.Mtime.tv_nsec)
        FChanged = "File changed during the write: " + f.Path();
      if (!FChanged.empty()) return;
    }
  }

  void Commit() {
    const bool wroteWell = !FCancelled && isoburn_drive_wrote_well(Drive()) && FSession->Trouble().empty();
    // A file that could not be read whole may have been filled up with zeros.
    if (!wroteWell || !FChanged.empty() || !FBuilder->Trouble().empty()) GiveUp(wroteWell);
    if (const std::string trouble = TakeMessages().Text; !trouble.empty()) {
      FSession->Revoke();
      Raise(trouble, true);
    }
    if (FRequest.Simulate) {
      // Nothing was recorded: readers are not pointed at a session, and an image file
      // is left as it was.
      FSession->Revoke();
    } else {
      FSession->Activate();
      if (FHold) FHold->Keep();
    }
    Deliver(waCompleted, int(FSectors));
  }

  // Drops the new session (not visible until activated on overwriteable media and
  // image files) and raises what went wrong, the most telling first.
  [[noreturn]] void GiveUp(bool wroteWell) {
    // A run that merely came up short ended without a closing message.
    const TQueued queued = TakeMessagesOfEndedRun(wroteWell ? 0 : 4000);
    FSession->Revoke();
    TakeMessages();
    if (FEscaped) std::rethrow_exception(FEscaped);
    if (FCancelled) Raise("Write cancelled", false);
    if (const std::string trouble = FSession->Trouble(); !trouble.empty()) Raise(trouble, false);
    if (const std::string trouble = FBuilder->Trouble(); !trouble.empty()) Raise(trouble, true);
    if (!FChanged.empty()) Raise(FChanged, true);
    // The library's own words ("Image write cancelled") hide a full disk.
    if (queued.Errno != 0) Raise("Cannot write " + Address() + ": " + Why(queued.Errno), false);
    Raise("Writing to " + Address() + " failed" + (queued.Text.empty() ? "" : ": " + queued.Text), false);
  }

  // Raises why the write failed, with what the medium holds now when the write changed
  // it. filesAsRead: the failure is about the source files, which the session holds as
  // they were read.
  [[noreturn]] void Raise(const std::string& why, bool filesAsRead) {
    const std::string left = WhatWasLeft(filesAsRead);
    if (left.empty()) throw TDiscWriteException(why);
    throw TDiscMediumChangedException(WithNote(why, left));
  }

  // On a medium with a table of contents the drive keeps what it took of the session,
  // and libburn closes the session even after a cancel: what it holds and takes now,
  // "" when it is as it was. Image files and overwriteable media show nothing of a
  // session that is not activated.
  std::string WhatWasLeft(bool filesAsRead) {
    if (FDrive.Recorder().Image || isoburn_needs_emulation(Drive()) > 0) return "";
    try {
      FDrive.Reassess();
      CloseOpenTrack(FDrive);
    } catch (const std::exception&) {
      return Capitalized(MediumName()) + " cannot be read now; it may hold an incomplete session";
    }
    const auto status = isoburn_disc_get_status(Drive());
    const std::vector<TSessionSpan> spans = SessionsOf(Drive());
    if (status == FStatusBefore && spans.size() == FSessionsBefore) return "";
    const bool closed = status == BURN_DISC_FULL;
    if (spans.size() > FSessionsBefore && spans.back().Whole)
      return "The session was written to " + MediumName() + " all the same" +
             (filesAsRead ? ", with the files as they were read" : "") +
             (closed ? "; the medium is closed and takes no further session" : "; the medium takes further sessions");
    if (closed)
      return Capitalized(MediumName()) + " was closed with an incomplete session on it, which cannot be read; it "
                                         "takes no further session";
    if (std::none_of(spans.begin(), spans.end(), [](const TSessionSpan& s) { return s.Whole; }))
      return Capitalized(MediumName()) + " now holds an incomplete session and no complete one: nothing can be "
                                         "added to it";
    return Capitalized(MediumName()) + " now holds an incomplete session, which cannot be read; it takes further "
                                       "sessions, and the next burn builds on its last complete session";
  }

  // "the medium in /dev/sr0 (DVD-R sequential recording)"
  std::string MediumName() const {
    int profile = 0;
    char name[80] = "";
    const bool known = !FDrive.Recorder().Image && burn_disc_get_profile(Drive(), &profile, name) == 1 && name[0];
    return "the medium in " + Address() + (known ? std::string(" (") + name + ")" : "");
  }
  static std::string Capitalized(std::string text) {
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = char(text[0] - 'a' + 'A');
    return text;
  }
  // Two sentences: why, then what the medium holds.
  static std::string WithNote(std::string why, const std::string& note) {
    while (!why.empty() && (why.back() == '.' || why.back() == ' ')) why.pop_back();
    return why + ". " + note;
  }

  // One progress event: phase, times from the write's start and the whole burn's
  // estimate (done: sectors written so far). Answers whether a cancel is asked for.
  bool Deliver(TWriteAction action, int done) {
    const double now = Seconds();
    FReport.CurrentAction = action;
    FReport.ElapsedTime = int32_t(now);
    if (FLaidOut) FEstimate.Writing(now, FSectors, done);
    FReport.TotalTime = FEstimate.Total(now, action == waCompleted);
    FReport.RemainingTime = FReport.TotalTime - FReport.ElapsedTime;
    int size = 0, freeBytes = 0;
    if (FLaidOut) {
      FSession->BufferStatus(&size, &freeBytes);
      FReport.TotalSystemBuffer = size;
      FReport.FreeSystemBuffer = freeBytes;
      FReport.UsedSystemBuffer = size - freeBytes;
    }
    TJobEvent event;
    try {
      return FProgress ? FProgress(FReport) : false;
    } catch (...) {
      FHandlerThrew = true;
      throw;
    }
  }

  // The window lets its queue run only at progress events: they keep coming, a few a
  // second, while a large tree is added to the image and checked after the write.
  bool Pulse(TWriteAction action, int done) {
    const auto now = std::chrono::steady_clock::now();
    if (now - FLastPulse < std::chrono::milliseconds(100)) return false;
    FLastPulse = now;
    return Deliver(action, done);
  }

  TDrive& FDrive;
  TImageHold* FHold;
  const TImageRequest& FRequest;
  const TWriteSink& FProgress;
  const std::chrono::steady_clock::time_point FStart = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point FLastPulse = FStart;
  TWriteProgress FReport;
  TMediumPolicy FPolicy;
  int64_t FFree = 0;
  int64_t FSectors = 0;     // known once the image is laid out
  TBurnEstimate FEstimate{0, 0};  // the folder is not counted yet
  int64_t FBuilt = 0;       // entries added to the tree so far
  bool FLaidOut = false;
  // The files the image's streams read: declared before the image, so they outlive it.
  TSourceFiles FFiles;
  std::unique_ptr<TSourceListing> FListing;  // from the count to the build
  TIsoImagePtr FImage;
  std::unique_ptr<TTreeBuilder> FBuilder;
  std::unique_ptr<TSessionImage> FSession;  // declared after the image, so revoked before it goes
  bool FCancelled = false;
  std::exception_ptr FEscaped;  // raised by the progress handler while libburn wrote
  std::string FChanged;         // a source that changed during the write
  bool FHandlerThrew = false;   // the progress handler raised
  bool FFormatted = false;      // this write formatted the medium
  burn_disc_status FStatusBefore = BURN_DISC_UNREADY;
  size_t FSessionsBefore = 0;
  int FBaseLba = -1;            // the session the new one builds on, when not the newest
};

}  // namespace

void WriteImage(TDrive& drive, TImageHold* hold, const TImageRequest& request, const TWriteSink& progress) {
  TImageWriter(drive, hold, request, progress).Run();
}

}  // namespace burnia
