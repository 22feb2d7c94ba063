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
#include <unordered_map>
#include <vector>

#include "disc/burn_estimate.h"
#include "disc/burnia/fanout.h"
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
  TTreeBuilder(IsoImage* image, std::vector<const TImageHold*> holds, std::function<void()> tick)
      : FImage(image), FHolds(std::move(holds)), FTick(std::move(tick)) {}

  // What the streams could not read, once the image has been produced.
  std::string Trouble() const { return FTrouble ? FTrouble->Text() : ""; }

  void AddContents(IsoDir* target, const TSourceListing& listing) {
    FTrouble = listing.Trouble;
    // The disc's root stands for the burnt folder: it takes its owner, mode and times.
    CopyAttributes(reinterpret_cast<IsoNode*>(target), listing.Root);
    FTargets.clear();
    FTargets.push_back({target, true});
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
    IsoDir* parent = FTargets.back().Dir;
    // An earlier session's folder of this name, else one whose name differs only in
    // case, is merged (and takes the burnt folder's name); its other entries of that
    // name go.
    const std::vector<IsoNode*> earlier = TakeEarlier(name);
    IsoNode* kept = nullptr;
    for (IsoNode* n : earlier)
      if (iso_node_get_type(n) == LIBISO_DIR && (!kept || std::strcmp(iso_node_get_name(n), name) == 0)) kept = n;
    for (IsoNode* n : earlier)
      if (n != kept) iso_node_remove(n);
    IsoDir* sub = nullptr;
    if (kept) {
      if (std::strcmp(iso_node_get_name(kept), name) != 0) {
        const int r = iso_image_set_node_name(FImage, kept, name, 0);
        if (r < 0) throw TDiscImageException("Cannot add folder " + path + ": " + IsoErrorText(r));
      }
      // Shown as the burnt folder has it now, as the root is.
      sub = reinterpret_cast<IsoDir*>(kept);
      CopyAttributes(kept, attributes);
    } else {
      IsoNode* node = nullptr;
      const int r = iso_tree_add_new_node(FImage, parent, name, path.c_str(), &node);
      if (r < 0 || !node || iso_node_get_type(node) != LIBISO_DIR)
        throw TDiscImageException("Cannot add folder " + path + ": " + (r < 0 ? IsoErrorText(r) : "not a folder"));
      sub = reinterpret_cast<IsoDir*>(node);
    }
    FTargets.push_back({sub, kept != nullptr});
  }

  // Names as readers that ignore case compare them (Joliet on Linux and Windows): ASCII
  // letters folded.
  static std::string Folded(const char* name) {
    std::string folded(name);
    for (char& c : folded)
      if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return folded;
  }

  // The entries an earlier session left in the folder being filled whose names equal
  // name but for case; each is handed out once, and an entry of the burnt folder is
  // never among them. The folder's index is made before the first entry goes in.
  std::vector<IsoNode*> TakeEarlier(const char* name) {
    TTargetDir& t = FTargets.back();
    std::vector<IsoNode*> found;
    if (!t.Earlier) return found;
    if (!t.Indexed) {
      t.Indexed = true;
      IsoDirIter* raw = nullptr;
      if (iso_dir_get_children(t.Dir, &raw) < 0) throw TDiscImageException("Cannot list a folder of the medium");
      const TDirIterPtr it(raw);
      IsoNode* node = nullptr;
      while (iso_dir_iter_next(raw, &node) == 1) t.Left.emplace(Folded(iso_node_get_name(node)), node);
    }
    const auto [from, to] = t.Left.equal_range(Folded(name));
    for (auto i = from; i != to; ++i) found.push_back(i->second);
    t.Left.erase(from, to);
    return found;
  }

  // The file is read only once libisofs writes its data.
  void AddFile(TSourceFile* file, const TAttributes& attributes) {
    // The image would hold itself as it grows: changed by the time it is checked.
    for (const TImageHold* hold : FHolds)
      if (hold->IsHeldFile(file->Dev, file->Ino))
        throw TDiscWriteException("The image file " + hold->Path() + " lies inside the folder to burn");
    const char* name = file->Name.c_str();
    IsoDir* target = FTargets.back().Dir;
    // It replaces an earlier session's entries of its name, in any case.
    for (IsoNode* n : TakeEarlier(name)) iso_node_remove(n);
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
  std::vector<const TImageHold*> FHolds;    // the image files written, none on drives
  std::shared_ptr<TReadTrouble> FTrouble;
  std::function<void()> FTick;
  // A folder of the image being filled, and for one an earlier session made, that
  // session's entries not yet replaced or merged, by folded name.
  struct TTargetDir {
    IsoDir* Dir = nullptr;
    bool Earlier = false;
    bool Indexed = false;
    std::unordered_multimap<std::string, IsoNode*> Left;
  };
  std::vector<TTargetDir> FTargets;
};

// The volume id holds 32 bytes; libisofs would cut a character in two.
std::string VolumeId(const std::string& name) {
  std::string volume = name.substr(0, 32);
  if (name.size() > 32)
    while (!volume.empty() && (static_cast<unsigned char>(name[volume.size()]) & 0xC0) == 0x80) volume.pop_back();
  return volume;
}

// One recorder's part of a write: its medium, what the write learns of it, and how its
// copy ended.
struct TTarget {
  TDrive* Drive = nullptr;
  TImageHold* Hold = nullptr;  // image files only
  TWriteProgress Report;
  TMediumPolicy Policy;
  int64_t Free = 0;
  bool Formatted = false;       // this write formatted the medium
  burn_disc_status StatusBefore = BURN_DISC_UNREADY;
  size_t SessionsBefore = 0;
  int BaseLba = -1;             // the session the new one builds on, when not the newest
  std::string Placement;        // targets of one placement take the same session
  size_t Group = 0;
  TBurnDiscPtr Disc;            // its own disc over the fan-out, where several write a session
  bool Writing = false;         // libburn was given the write
  bool OwnStart = false;        // at the session's start, past where libisoburn would write
  bool Idle = false;            // and it is over
  int Done = 0;                 // sectors written
  std::exception_ptr Failed;    // what ended the copy, when it did not end well

  burn_drive* Get() const { return Drive->Get(); }
  const std::string& Address() const { return Drive->Recorder().Address; }
};

// One session and the targets that take it: the folder walked, the tree built and laid
// out once for all of them.
struct TGroup {
  std::vector<size_t> Targets;
  // The files the image's streams read: declared before the image, so they outlive it.
  TSourceFiles Files;
  std::unique_ptr<TSourceListing> Listing;  // from the count to the build
  TIsoImagePtr Image;
  std::unique_ptr<TTreeBuilder> Builder;
  std::unique_ptr<TSessionImage> Session;  // declared after the image, so revoked before it goes
  std::unique_ptr<TFanOut> Fan;            // after the session, whose source it reads
  int64_t Sectors = 0;
  std::string Changed;  // a source that changed during the write
};

// What the fan-out keeps ahead of the slowest drive.
constexpr size_t kFanOutRingBytes = 32u << 20;

// One write of a folder as a new session on one or several media at once, in the order
// it happens: check each medium, count the folder, build the tree, lay it out, check the
// space, write and poll, check the sources, commit. Media that take the same session
// (where it starts, what it builds on) share one build; a copy that fails ends alone.
// A cancel or a failure before the commit leaves image files and overwriteable media as
// they were, but for a format the medium needed first; on media with a table of
// contents, whatever the drive took of the session stays there once the write has
// begun. The error then says what the medium holds and takes now.
class TImageWriter {
 public:
  using TSink = TCopySink;

  TImageWriter(std::vector<TTarget>& targets, const TImageRequest& request, const TSink& progress)
      : FTargets(targets), FRequest(request), FProgress(progress) {}
  // The targets' discs read through the fan-out, which goes with the writer.
  ~TImageWriter() {
    for (TTarget& t : FTargets) t.Disc.reset();
  }

  // Each target's outcome lands in its Failed. What the progress handler raised goes
  // back unchanged, and ends every copy.
  void Run() {
    for (TTarget& t : FTargets) Guard(t, [&] { CheckMedium(t); });
    GroupTargets();
    for (TGroup& g : FGroups)
      GuardGroup(g, [&] {
        CountSource(g);
        BuildTree(g);
        LayOut(g);
      });
    for (TTarget& t : FTargets)
      if (!t.Failed) Guard(t, [&] { CheckSpace(t); });
    WriteAndPoll();
    for (TGroup& g : FGroups)
      if (Live(g)) CheckSources(g);
    CommitAll();
    if (FHandlerThrew) std::rethrow_exception(FEscaped);
  }

 private:
  double Seconds() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - FStart).count(); }
  bool Live(const TGroup& g) const {
    return std::any_of(g.Targets.begin(), g.Targets.end(), [&](size_t i) { return !FTargets[i].Failed; });
  }

  // Runs a step of one target; what it raises ends that copy alone.
  template <class F>
  void Guard(TTarget& t, F step) {
    if (t.Failed) return;
    if (FHandlerThrew) {
      t.Failed = FEscaped;
      return;
    }
    try {
      step();
    } catch (...) {
      t.Failed = Outcome(t, std::current_exception());
    }
  }
  // A step the group's targets share: what it raises ends each of them.
  template <class F>
  void GuardGroup(TGroup& g, F step) {
    if (!Live(g)) return;
    if (FHandlerThrew) {
      for (size_t i : g.Targets)
        if (!FTargets[i].Failed) FTargets[i].Failed = FEscaped;
      return;
    }
    try {
      step();
    } catch (...) {
      const std::exception_ptr thrown = std::current_exception();
      for (size_t i : g.Targets)
        if (!FTargets[i].Failed) FTargets[i].Failed = Outcome(FTargets[i], thrown);
    }
  }
  // What a copy's failure says: that the medium is formatted now, where this write did it.
  std::exception_ptr Outcome(const TTarget& t, std::exception_ptr thrown) {
    try {
      std::rethrow_exception(thrown);
    } catch (const TDiscMediumChangedException&) {
      return thrown;
    } catch (const std::exception& e) {
      // What the progress handler raised is the caller's own, and goes back unchanged.
      if (!t.Formatted || FHandlerThrew) return thrown;
      return std::make_exception_ptr(TDiscMediumChangedException(
          WithNote(e.what(), Capitalized(MediumName(t)) + " is now formatted; nothing else was written to it")));
    } catch (...) {
      return thrown;
    }
  }

  void CheckMedium(TTarget& t) {
    TakeMessages();  // what earlier calls left is not this write's
    const auto status = isoburn_disc_get_status(t.Get());
    if (status == BURN_DISC_FULL) throw TDiscWriteException("The medium is closed: nothing can be added to it");
    if (status != BURN_DISC_BLANK && status != BURN_DISC_APPENDABLE)
      Fail<TDiscWriteException>("No writable medium in " + t.Address());
    // A simulation changes nothing: refused before anything would be formatted or closed.
    if (FRequest.Simulate) CheckCanSimulate(*t.Drive);
    t.Policy = PolicyFor(FactsOf(*t.Drive));
    if (t.Policy.FormatFirst) Format(t);
    // A track an earlier write left open (a crash, another program) is closed first.
    if (!FRequest.Simulate) CloseOpenTrack(*t.Drive);
    t.Free = FreeSectorsOf(*t.Drive);
    int lba = 0, nwa = 0;
    if (isoburn_disc_track_lba_nwa(t.Get(), nullptr, 0, &lba, &nwa) != 1) nwa = 0;
    t.Report.StartLba = t.Report.LastReadLba = t.Report.LastWrittenLba = nwa;
    CheckNewestSession(*t.Drive);
    // What the medium held before, to tell after a failed write what it holds now.
    t.StatusBefore = isoburn_disc_get_status(t.Get());
    t.SessionsBefore = SessionsOf(t.Get()).size();
    // A session that a cancelled or failed write left is passed over: the new one
    // builds on the newest whole session before it.
    t.BaseLba = BaseSessionOf(*t.Drive);
    if (FTargets.size() > 1) t.Placement = TSessionImage::PlacementOf(t.Get()) + "/" + EarlierSession(t);
  }

  // What the session the new one builds on holds, as far as telling copies apart needs:
  // its volume descriptors, which name its size and the moment it was made.
  std::string EarlierSession(const TTarget& t) const {
    if (t.StatusBefore == BURN_DISC_BLANK) return "blank";
    int start = t.BaseLba;
    if (start < 0) {
      // Media read as one session lead to the newest from block 0.
      const std::vector<TSessionSpan> spans = SessionsOf(t.Get());
      start = spans.empty() || isoburn_needs_emulation(t.Get()) == 1 ? 0 : spans.back().Start;
    }
    std::string descriptors(16 * 2048, '\0');
    off_t got = 0;
    if (burn_read_data(t.Get(), off_t(start + 16) * 2048, descriptors.data(), off_t(descriptors.size()), &got, 2) <= 0)
      return "unread " + t.Address();  // a build of its own
    return std::to_string(start) + "/" + std::to_string(std::hash<std::string>()(descriptors));
  }

  // Formatted first where the medium comes unformatted (BD-RE, DVD-RAM).
  void Format(TTarget& t) {
    const std::exception_ptr after = FormatToDefaultSize(*t.Drive, [&] { return Deliver(t, waFormattingMedia, 0); });
    t.Formatted = true;
    if (after) std::rethrow_exception(after);
  }

  void GroupTargets() {
    for (size_t i = 0; i < FTargets.size(); ++i) {
      if (FTargets[i].Failed) continue;
      auto same = std::find_if(FGroups.begin(), FGroups.end(), [&](const TGroup& g) {
        return FTargets[g.Targets.front()].Placement == FTargets[i].Placement;
      });
      if (same == FGroups.end()) same = FGroups.emplace(FGroups.end());
      same->Targets.push_back(i);
      FTargets[i].Group = size_t(same - FGroups.begin());
    }
  }

  // The whole burn's estimate, from the folder's size and entries and the slowest
  // recorder's speed; the steps refine it as they go. The walk's findings are kept for
  // the build.
  void CountSource(TGroup& g) {
    g.Listing = std::make_unique<TSourceListing>(g.Files, [this] {
      if (PulseAll(waValidatingMedia, 0)) throw TDiscWriteException("Write cancelled");
    });
    g.Listing->List(WithoutTrailingSlashes(FRequest.SourceTree));
    if (FCounted) return;
    FCounted = true;
    TBurnEstimate::TRates rates;
    // kB/s of 1000 bytes; an image file has none worth the name.
    for (const TTarget& t : FTargets) {
      if (t.Failed || t.Drive->Recorder().Image) continue;
      const double speed = 1000.0 * burn_drive_get_write_speed(t.Get());
      if (rates.WriteBytesPerSecond <= 0 || speed < rates.WriteBytesPerSecond) rates.WriteBytesPerSecond = speed;
    }
    FEstimate = TBurnEstimate(g.Listing->Bytes, g.Listing->Entries, rates);
  }

  // The medium's newest session with the folder's contents added, on the group's first
  // medium. Nothing is written yet: a cancel here leaves the medium as it was.
  void BuildTree(TGroup& g) {
    const TTarget& lead = FTargets[g.Targets.front()];
    g.Image = ReadImage(lead.Get(), true, lead.BaseLba);
    TakeMessages();
    RefuseBootable(g.Image.get());
    if (!FRequest.VolumeName.empty()) iso_image_set_volume_id(g.Image.get(), VolumeId(FRequest.VolumeName).c_str());
    iso_image_set_ignore_aclea(g.Image.get(), 3);
    iso_tree_set_follow_symlinks(g.Image.get(), 1);
    std::vector<const TImageHold*> holds;
    for (const TTarget& t : FTargets)
      if (t.Hold) holds.push_back(t.Hold);
    g.Builder = std::make_unique<TTreeBuilder>(g.Image.get(), holds, [this] {
      FEstimate.Building(Seconds(), ++FBuilt);
      if (PulseAll(waValidatingMedia, 0)) throw TDiscWriteException("Write cancelled");
    });
    g.Builder->AddContents(iso_image_get_root(g.Image.get()), *g.Listing);
    g.Listing.reset();  // the files themselves stay, for the streams and the check after the write
    // libisofs tells of files it could not take only through the queue.
    if (const std::string trouble = TakeMessages().Text; !trouble.empty()) throw TDiscImageException(trouble);
  }

  // A session added to a bootable image takes over block 0's descriptors and system area
  // (image files, overwriteable media) or is the one firmware boots from (media with a
  // table of contents). Its boot entries and partitions are not carried over whole (the
  // catalog libisofs writes anew even reads back as a file the UDF tail has no room
  // for): the image would no longer boot, so nothing is written to it.
  static void RefuseBootable(IsoImage* image) {
    ElToritoBootImage* boot = nullptr;
    if (iso_image_get_boot_image(image, &boot, nullptr, nullptr) != 1) return;
    throw TDiscWriteException(
        "The medium holds a bootable image (El Torito): a session added to it would leave it unbootable. Nothing "
        "was written");
  }

  // Laying out a large tree takes seconds; it runs beside the progress events, and a
  // cancel asked for meanwhile is carried out once it is over.
  void LayOut(TGroup& g) {
    const char* id = iso_image_get_volume_id(g.Image.get());
    const std::string volume = !FRequest.VolumeName.empty() ? FRequest.VolumeName : id ? id : "";
    FEstimate.LayingOut(Seconds());
    burn_drive* lead = FTargets[g.Targets.front()].Get();
    auto layout = std::async(std::launch::async,
                             [&] { return std::make_unique<TSessionImage>(lead, g.Image.get(), volume); });
    bool cancel = false;
    std::exception_ptr thrown;
    while (layout.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
      try {
        cancel = DeliverAll(waValidatingMedia, 0) || cancel;
      } catch (...) {
        if (!thrown) thrown = std::current_exception();
      }
      FLastPulse = std::chrono::steady_clock::now();
    }
    g.Session = layout.get();
    LetTreeGo(g, lead);
    if (thrown) std::rethrow_exception(thrown);
    if (cancel) throw TDiscWriteException("Write cancelled");
    g.Sectors = g.Session->Sectors();
    FSectors = std::max(FSectors, g.Sectors);
    for (size_t i : g.Targets) {
      TTarget& t = FTargets[i];
      t.Report.SectorCount = int32_t(std::min<int64_t>(g.Sectors, INT32_MAX));
      // The session starts past what the medium uses after libisoburn's next address
      // (FreeSectorsOf counts from there too): the write is told where to start.
      const int64_t skipped = g.Session->Start() - t.Report.StartLba;
      if (skipped > 0) {
        t.OwnStart = true;
        t.Report.StartLba = t.Report.LastReadLba = t.Report.LastWrittenLba = int32_t(g.Session->Start());
      }
    }
  }

  // The session's writer holds the tree from now on, and lets it go once it has
  // written it: before the session is read back into a tree of its own for the UDF
  // volume, which would otherwise sit beside this one.
  static void LetTreeGo(TGroup& g, burn_drive* lead) {
    // libisoburn keeps the image it read until another takes its place.
    IsoImage* raw = nullptr;
    if (iso_image_new("", &raw) >= 0) {
      TIsoImagePtr none(raw);
      if (isoburn_attach_image(lead, none.get()) == 1) none.release();  // libisoburn's reference now
    }
    g.Image.reset();
  }

  // libisoburn knows of a write it was given; one given to libburn directly, libburn.
  static bool WroteWell(const TTarget& t) {
    return t.OwnStart ? burn_drive_wrote_well(t.Get()) : isoburn_drive_wrote_well(t.Get());
  }

  void CheckSpace(const TTarget& t) {
    const int64_t sectors = FGroups[t.Group].Sectors;
    if (sectors > t.Free)
      throw TDiscWriteException("The image needs " + std::to_string(sectors) + " sectors but the medium has only " +
                                std::to_string(t.Free) + " free");
  }

  TWriteOptsPtr WriteOptions(const TTarget& t, burn_disc* disc) {
    TWriteOptsPtr options(burn_write_opts_new(t.Get()));
    if (!options) Fail<TDiscWriteException>("Cannot make write options");
    burn_write_opts* o = options.get();
    // Overwriteable media and image files take further sessions by libisoburn's
    // emulation, not by leaving the medium open; DAO-only media are closed by the write.
    const bool close = FRequest.FinalizeMedia || t.Policy.WriteCloses || isoburn_needs_emulation(t.Get()) != 0;
    burn_write_opts_set_multi(o, close ? 0 : 1);
    burn_write_opts_set_underrun_proof(o, 1);
    ApplyWriteOptions(*t.Drive, o, FRequest.Simulate);
    // One fsync at the end of an image file rather than one every 16 MB.
    burn_write_opts_set_stdio_fsync(o, 1);
    char reasons[BURN_REASONS_LEN] = "";
    if (burn_write_opts_auto_write_type(o, disc, reasons, 0) == BURN_WRITE_NONE)
      throw TDiscWriteException(std::string("The medium cannot take this write: ") + reasons);
    return options;
  }

  // Where several media take one session, each drive's track reads it through the
  // fan-out, on a disc of its own.
  burn_disc* DiscOf(TTarget& t, TGroup& g, size_t reader) {
    if (!g.Fan) return g.Session->Disc();
    const TOwned<burn::burn_source, burn::burn_source_free> source(g.Fan->NewReader(reader));
    if (!source) throw TDiscImageException("Cannot lay out the image: out of memory");
    t.Disc.reset(burn_disc_create());
    const TOwned<burn_session, burn_session_free> session(burn_session_create());
    const TOwned<burn_track, burn_track_free> track(burn_track_create());
    burn_track_set_source(track.get(), source.get());
    burn_session_add_track(session.get(), track.get(), BURN_POS_END);
    burn_disc_add_session(t.Disc.get(), session.get(), BURN_POS_END);
    return t.Disc.get();
  }

  void WriteAndPoll() {
    for (TGroup& g : FGroups) {
      std::vector<size_t> live;
      for (size_t i : g.Targets)
        if (!FTargets[i].Failed) live.push_back(i);
      if (live.size() < 2) continue;
      // Readers are numbered as the targets are; those of other sessions never read.
      g.Fan = std::make_unique<TFanOut>(g.Session->Source(), FTargets.size(), kFanOutRingBytes);
      for (size_t i = 0; i < FTargets.size(); ++i)
        if (std::find(live.begin(), live.end(), i) == live.end()) g.Fan->Drop(i);
    }
    std::vector<std::pair<size_t, TWriteOptsPtr>> starts;
    for (size_t i = 0; i < FTargets.size(); ++i) {
      TTarget& t = FTargets[i];
      if (t.Failed) continue;
      Guard(t, [&] {
        burn_disc* disc = DiscOf(t, FGroups[t.Group], i);
        starts.emplace_back(i, WriteOptions(t, disc));
      });
      if (t.Failed && FGroups[t.Group].Fan) FGroups[t.Group].Fan->Drop(i);
    }
    // The last moment at which a cancel leaves the media as they were.
    try {
      if (DeliverAll(waValidatingMedia, 0)) FCancelled = true;
    } catch (...) {
      FCancelled = true;
    }
    FLaidOut = true;
    for (auto& [i, options] : starts) {
      TTarget& t = FTargets[i];
      if (FCancelled) {
        if (FGroups[t.Group].Fan) FGroups[t.Group].Fan->Drop(i);
        continue;
      }
      burn_disc* disc = t.Disc ? t.Disc.get() : FGroups[t.Group].Session->Disc();
      if (t.OwnStart) {
        // libisoburn would start at its own address, inside what the medium uses.
        burn_write_opts_set_start_byte(options.get(), off_t(FGroups[t.Group].Session->Start()) * 2048);
        burn_disc_write(options.get(), disc);
      } else {
        isoburn_disc_write(options.get(), disc);
      }
      t.Writing = true;
    }
    Poll();
  }

  // Every drive's write until all are over: a cancel asked for at any of them cancels
  // all; a drive that is done (or failed) no longer holds the others back.
  void Poll() {
    std::vector<size_t> writing;
    std::vector<burn_drive*> drives;
    for (size_t i = 0; i < FTargets.size(); ++i)
      if (FTargets[i].Writing) {
        writing.push_back(i);
        drives.push_back(FTargets[i].Get());
      }
    FCancelled = PollWrites(
        drives, FCancelled, FEscaped,
        [&](size_t k, TWriteAction action, int sector) {
          TTarget& t = FTargets[writing[k]];
          if (sector > 0) {
            t.Done = sector;
            t.Report.LastReadLba = t.Report.LastWrittenLba = t.Report.StartLba + sector;
          }
          return Deliver(t, action, std::max(0, sector));
        },
        [&](size_t k) {
          TTarget& t = FTargets[writing[k]];
          t.Idle = true;
          t.Done = int(FGroups[t.Group].Sectors);  // the estimate follows those still writing
          if (FGroups[t.Group].Fan) FGroups[t.Group].Fan->Drop(writing[k]);
        });
  }

  // libisofs pads a file that shrank and cuts one that grew; either way the disc would
  // not hold the file. Named here, whatever the library said about it. The session is
  // not activated yet: a cancel still leaves the medium as it was.
  void CheckSources(TGroup& g) {
    int64_t checked = 0;
    // The files come folder by folder, as the walk found them: each is looked up in its
    // folder, opened once, rather than along its whole path.
    const TSourceFolder* folder = nullptr;
    TFd folderFd;
    int folderError = 0;
    for (const TSourceFile& f : g.Files) {
      FEstimate.Checking(Seconds(), checked++);
      try {
        if (!FEscaped && PulseAll(waFinalization, int(FSectors))) FCancelled = true;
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
        g.Changed = error == ENOENT ? "File vanished during the write: " + f.Path()
                                    : "Cannot check " + f.Path() + " after the write: " + Why(error);
      else if (st.st_size != f.Size || st.st_mtim.tv_sec != f.Mtime.tv_sec ||
               st.st_mtim.tv_nsec != f.Mtime.tv_nsec)
        g.Changed = "File changed during the write: " + f.Path();
      if (!g.Changed.empty()) return;
    }
  }

  // Each copy that wrote well is made the one readers find; the others say what went
  // wrong, first: the libraries' messages name no drive, and those of a failed write
  // belong to it. libisofs stops once no copy takes its session any more.
  void CommitAll() {
    const auto wroteWell = [](const TTarget& t) { return t.Writing && WroteWell(t); };
    FOthersFailed = FTargets.size() > 1 && std::any_of(FTargets.begin(), FTargets.end(), [&](const TTarget& t) {
                      return t.Writing && !wroteWell(t);
                    });
    std::vector<bool> activated(FGroups.size(), false);
    for (const bool well : {false, true})
      for (size_t i = 0; i < FTargets.size(); ++i) {
        TTarget& t = FTargets[i];
        if (t.Failed || wroteWell(t) != well) continue;
        // Also after the handler raised: libburn's write must be seen to its end first.
        try {
          CommitCopy(t, FGroups[t.Group]);
          if (!FRequest.Simulate) activated[t.Group] = true;
        } catch (...) {
          t.Failed = Outcome(t, std::current_exception());
        }
      }
    for (size_t g = 0; g < FGroups.size(); ++g)
      if (FGroups[g].Session && !activated[g]) FGroups[g].Session->Revoke();
  }

  void CommitCopy(TTarget& t, TGroup& g) {
    // Cancelled before the drive was given the write: the medium is as it was.
    if (!t.Writing) {
      if (FEscaped) std::rethrow_exception(FEscaped);
      throw TDiscWriteException("Write cancelled");
    }
    const bool wroteWell = !FCancelled && WroteWell(t) && g.Session->Trouble().empty();
    // A file that could not be read whole may have been filled up with zeros.
    if (!wroteWell || !g.Changed.empty() || !g.Builder->Trouble().empty()) GiveUp(t, g, wroteWell);
    // What another copy's failure queued is not this copy's.
    if (const std::string trouble = TakeMessages().Text; !trouble.empty() && !FOthersFailed) Raise(t, trouble, true);
    // Nothing of a simulation was recorded: readers are not pointed at a session, and
    // an image file is left as it was.
    if (!FRequest.Simulate) {
      g.Session->Activate(t.Get());
      if (t.Hold) t.Hold->Keep();
    }
    Deliver(t, waCompleted, int(g.Sectors));
  }

  // Raises what went wrong with the copy, the most telling first. The new session is
  // not visible on overwriteable media and image files until activated.
  [[noreturn]] void GiveUp(TTarget& t, TGroup& g, bool wroteWell) {
    // A run that merely came up short ended without a closing message.
    const TQueued queued = TakeMessagesOfEndedRun(wroteWell ? 0 : 4000);
    // A session no other copy takes stops here, before the medium is asked what it holds.
    if (g.Targets.size() == 1) g.Session->Revoke();
    TakeMessages();
    if (FEscaped) std::rethrow_exception(FEscaped);
    if (FCancelled) Raise(t, "Write cancelled", false);
    if (const std::string trouble = g.Session->Trouble(); !trouble.empty()) Raise(t, trouble, false);
    if (const std::string trouble = g.Builder->Trouble(); !trouble.empty()) Raise(t, trouble, true);
    if (!g.Changed.empty()) Raise(t, g.Changed, true);
    // The library's own words ("Image write cancelled") hide a full disk.
    if (queued.Errno != 0) Raise(t, "Cannot write " + t.Address() + ": " + Why(queued.Errno), false);
    Raise(t, "Writing to " + t.Address() + " failed" + (queued.Text.empty() ? "" : ": " + queued.Text), false);
  }

  // Raises why the copy failed, with what the medium holds now when the write changed
  // it. filesAsRead: the failure is about the source files, which the session holds as
  // they were read.
  [[noreturn]] void Raise(TTarget& t, const std::string& why, bool filesAsRead) {
    const std::string left = WhatWasLeft(t, filesAsRead);
    if (left.empty()) throw TDiscWriteException(why);
    throw TDiscMediumChangedException(WithNote(why, left));
  }

  // On a medium with a table of contents the drive keeps what it took of the session,
  // and libburn closes the session even after a cancel: what it holds and takes now,
  // "" when it is as it was. Image files and overwriteable media show nothing of a
  // session that is not activated.
  std::string WhatWasLeft(TTarget& t, bool filesAsRead) {
    if (t.Drive->Recorder().Image || isoburn_needs_emulation(t.Get()) > 0) return "";
    try {
      t.Drive->Reassess();
      CloseOpenTrack(*t.Drive);
    } catch (const std::exception&) {
      return Capitalized(MediumName(t)) + " cannot be read now; it may hold an incomplete session";
    }
    const auto status = isoburn_disc_get_status(t.Get());
    if (status == BURN_DISC_EMPTY) return MediumGoneText(t.Address());
    const std::vector<TSessionSpan> spans = SessionsOf(t.Get());
    if (status == t.StatusBefore && spans.size() == t.SessionsBefore) return "";
    const bool closed = status == BURN_DISC_FULL;
    if (spans.size() > t.SessionsBefore && spans.back().Whole)
      return "The session was written to " + MediumName(t) + " all the same" +
             (filesAsRead ? ", with the files as they were read" : "") +
             (closed ? "; the medium is closed and takes no further session" : "; the medium takes further sessions");
    if (closed)
      return Capitalized(MediumName(t)) + " was closed with an incomplete session on it, which cannot be read; it "
                                          "takes no further session";
    if (std::none_of(spans.begin(), spans.end(), [](const TSessionSpan& s) { return s.Whole; }))
      return Capitalized(MediumName(t)) + " now holds an incomplete session and no complete one: nothing can be "
                                          "added to it";
    return Capitalized(MediumName(t)) + " now holds an incomplete session, which cannot be read; it takes further "
                                        "sessions, and the next burn builds on its last complete session";
  }

  // "the medium in /dev/sr0 (DVD-R sequential recording)"
  static std::string MediumName(const TTarget& t) {
    int profile = 0;
    char name[80] = "";
    const bool known = !t.Drive->Recorder().Image && burn_disc_get_profile(t.Get(), &profile, name) == 1 && name[0];
    return "the medium in " + t.Address() + (known ? std::string(" (") + name + ")" : "");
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

  // The slowest copy's sectors, which the estimate follows.
  int SlowestDone() const {
    int slowest = -1;
    for (const TTarget& t : FTargets)
      if (t.Writing && (slowest < 0 || t.Done < slowest)) slowest = t.Done;
    return std::max(0, slowest);
  }

  // One progress event of one copy: phase, times from the write's start and the whole
  // burn's estimate (done: sectors written so far). Answers whether a cancel is asked for.
  bool Deliver(TTarget& t, TWriteAction action, int done) {
    const double now = Seconds();
    TWriteProgress& report = t.Report;
    report.CurrentAction = action;
    report.ElapsedTime = int32_t(now);
    if (FLaidOut) FEstimate.Writing(now, FSectors, FTargets.size() > 1 ? SlowestDone() : done);
    report.TotalTime = FEstimate.Total(now, action == waCompleted);
    report.RemainingTime = report.TotalTime - report.ElapsedTime;
    if (FLaidOut && FGroups[t.Group].Session) {
      int size = 0, freeBytes = 0;
      FGroups[t.Group].Session->BufferStatus(&size, &freeBytes);
      report.TotalSystemBuffer = size;
      report.FreeSystemBuffer = freeBytes;
      report.UsedSystemBuffer = size - freeBytes;
    }
    TJobEvent event;
    try {
      return FProgress ? FProgress(size_t(&t - FTargets.data()), report) : false;
    } catch (...) {
      FHandlerThrew = true;
      if (!FEscaped) FEscaped = std::current_exception();
      throw;
    }
  }
  // The same event for every copy still going.
  bool DeliverAll(TWriteAction action, int done) {
    bool cancel = false;
    for (TTarget& t : FTargets)
      if (!t.Failed) cancel = Deliver(t, action, done) || cancel;
    return cancel;
  }

  // The window lets its queue run only at progress events: they keep coming, a few a
  // second, while a large tree is added to the image and checked after the write.
  bool PulseAll(TWriteAction action, int done) {
    const auto now = std::chrono::steady_clock::now();
    if (now - FLastPulse < std::chrono::milliseconds(100)) return false;
    FLastPulse = now;
    return DeliverAll(action, done);
  }

  std::vector<TTarget>& FTargets;
  const TImageRequest& FRequest;
  const TSink& FProgress;
  const std::chrono::steady_clock::time_point FStart = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point FLastPulse = FStart;
  std::deque<TGroup> FGroups;
  bool FCounted = false;
  int64_t FSectors = 0;     // the largest session's, once laid out
  TBurnEstimate FEstimate{0, 0};  // the folder is not counted yet
  int64_t FBuilt = 0;       // entries added to the tree so far
  bool FLaidOut = false;
  bool FCancelled = false;
  std::exception_ptr FEscaped;  // raised by the progress handler
  bool FHandlerThrew = false;
  bool FOthersFailed = false;  // at the commit: some copy's write went wrong
};

}  // namespace

void WriteImage(TDrive& drive, TImageHold* hold, const TImageRequest& request, const TWriteSink& progress) {
  std::vector<TTarget> targets(1);
  targets[0].Drive = &drive;
  targets[0].Hold = hold;
  const TImageWriter::TSink sink = [&](size_t, const TWriteProgress& p) { return progress ? progress(p) : false; };
  TImageWriter(targets, request, sink).Run();
  if (targets[0].Failed) std::rethrow_exception(targets[0].Failed);
}

std::vector<std::exception_ptr> WriteImageCopies(const std::vector<TCopyTarget>& copies, const TImageRequest& request,
                                                 const TCopySink& progress) {
  std::vector<TTarget> targets(copies.size());
  for (size_t i = 0; i < copies.size(); ++i) {
    targets[i].Drive = copies[i].Drive;
    targets[i].Hold = copies[i].Hold;
  }
  TImageWriter(targets, request, progress).Run();
  std::vector<std::exception_ptr> outcomes;
  for (const TTarget& t : targets) outcomes.push_back(t.Failed);
  return outcomes;
}

}  // namespace burnia
