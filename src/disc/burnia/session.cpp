#include "disc/burnia/session.h"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "disc/burnia/activation.h"
#include "disc/burnia/session_sum.h"
#include "disc/burnia/used_area.h"
#include "fs/paths.h"
#include "udf/volume.h"

namespace burnia {
namespace {

constexpr uint32_t BlockBytes = 2048;
// The head of ours before libisofs's image: its first 32 blocks take the session's
// ISO 9660 descriptors, and it reaches past S + 256, where readers of write-once media
// look for the UDF Anchor. A multiple of 16 blocks, which DVD writes like.
constexpr uint32_t HeadBlocksWithUdf = 272;
constexpr uint32_t IsoHeadBlocks = kIsoHeadBlocks;
// Where a session moved past what the medium uses starts: on a 64 KiB boundary, which
// every medium writes whole.
constexpr int64_t kAlignBlocks = 32;
// libisofs's buffer ahead of the write, in blocks: 4 MiB, as libisoburn keeps it.
constexpr int FifoBlocks = 2048;
// What we take from it at once: 256 KiB.
constexpr uint32_t BatchBlocks = 128;

// The blocks a medium's last write is padded to by libburn or the drive: 64 KiB on
// Blu-ray, a 32 KiB ECC block where a DVD drive closes a track (DVD-R, DVD-RW
// sequential, DVD+R, each also double layer); overwriteable DVDs and CDs end where the
// data ends.
uint32_t UnitOfWriting(int profile) {
  if (profile >= 0x40 && profile <= 0x43) return 32;
  for (const int sequential : {0x11, 0x14, 0x15, 0x16, 0x1B, 0x2B})
    if (profile == sequential) return 16;
  return 1;
}

// libburn's complete type; libisofs declares one of the same name outside its namespace.
using TSource = burn::burn_source;
using TSourcePtr = TOwned<TSource, burn::burn_source_free>;
using TIsoWriteOptsPtr = TOwned<IsoWriteOpts, iso_write_opts_free>;
using TReadOptsIsoPtr = TOwned<IsoReadOpts, iso_read_opts_free>;
using TFeaturesPtr = TOwned<IsoReadImageFeatures, iso_read_image_features_destroy>;
using TBurnSessionPtr = TOwned<burn_session, burn_session_free>;
using TBurnTrackPtr = TOwned<burn_track, burn_track_free>;

// The options libisoburn would set for this write (ISO 9660 level 3, Rock Ridge,
// Joliet with long names and UTF-16), so that the ISO 9660 side is what it always was.
TIsoWriteOptsPtr IsoOptions(uint32_t msBlock, uint32_t tailBlocks, uint8_t* overwrite) {
  IsoWriteOpts* raw = nullptr;
  if (iso_write_opts_new(&raw, 0) < 0 || !raw) Fail<TDiscImageException>("Cannot make image options");
  TIsoWriteOptsPtr o(raw);
  iso_write_opts_set_iso_level(raw, 3);
  iso_write_opts_set_rockridge(raw, 1);
  iso_write_opts_set_joliet(raw, 1);
  iso_write_opts_set_allow_deep_paths(raw, 1);
  iso_write_opts_set_relaxed_vol_atts(raw, 1);
  // Joliet names up to 103 characters instead of 64 and paths beyond 240, which
  // Windows reads; without them libisofs leaves such files off the Joliet tree.
  // UTF-16 keeps characters outside UCS-2 (emoji) intact.
  iso_write_opts_set_joliet_longer_paths(raw, 1);
  iso_write_opts_set_joliet_long_names(raw, 1);
  iso_write_opts_set_joliet_utf16(raw, 1);
  iso_write_opts_set_dir_rec_mtime(raw, 1 << 14);
  iso_write_opts_set_default_dir_mode(raw, 0555);
  iso_write_opts_set_default_file_mode(raw, 0444);
  iso_write_opts_set_output_charset(raw, nullptr);
  iso_write_opts_set_fifo_size(raw, FifoBlocks);
  iso_write_opts_set_ms_block(raw, msBlock);
  iso_write_opts_set_appendable(raw, 1);
  iso_write_opts_set_overwrite_buf(raw, overwrite);
  iso_write_opts_set_tail_blocks(raw, tailBlocks);
  // MD5 sums of the session and of every file, so that a disc can be checked years
  // later without its source (xorriso -check_md5_r). libisofs keeps the file sums in
  // hidden attributes, which need AAIP; announced the old way, without a second ER
  // entry beside Rock Ridge's, which readers such as pycdlib refuse.
  iso_write_opts_set_aaip(raw, 1);
  iso_write_opts_set_aaip_susp_1_10(raw, 1);
  iso_write_opts_set_record_md5(raw, 1, 1);
  return o;
}

// A session's tree on the UDF side: folders and files with their names, sizes and
// times and, for a tree read back from the session's own metadata, where libisofs wrote
// every file. Without extents it is the shape, which counts the volume's blocks before
// the layout.
void TreeOf(IsoDir* dir, udf::TNode& into, bool extents) {
  into.Children.reserve(size_t(iso_dir_get_children_count(dir)));
  IsoDirIter* raw = nullptr;
  if (iso_dir_get_children(dir, &raw) < 0) throw std::runtime_error("cannot list a folder of the new session");
  const TDirIterPtr it(raw);
  IsoNode* node = nullptr;
  while (iso_dir_iter_next(raw, &node) == 1) {
    const auto type = iso_node_get_type(node);
    if (type != LIBISO_DIR && type != LIBISO_FILE) continue;  // UDF side: folders and files only
    udf::TNode child;
    child.Name = iso_node_get_name(node);
    child.Folder = type == LIBISO_DIR;
    child.Modified = iso_node_get_mtime(node);
    child.Accessed = iso_node_get_atime(node);
    child.Changed = iso_node_get_ctime(node);
    if (child.Folder) {
      TreeOf(reinterpret_cast<IsoDir*>(node), child, extents);
    } else {
      auto* file = reinterpret_cast<IsoFile*>(node);
      child.Size = uint64_t(iso_file_get_size(file));
      if (extents) {
        int count = 0;
        struct iso_file_section* sections = nullptr;
        if (iso_file_get_old_image_sections(file, &count, &sections, 0) < 0)
          throw std::runtime_error("no extents for " + child.Name);
        const TMalloced<struct iso_file_section> held(sections);  // ours to free()
        child.Extents.reserve(size_t(count));
        for (int i = 0; i < count; ++i) child.Extents.push_back({sections[i].block, sections[i].size});
        if (child.Size > 0 && child.Extents.empty()) throw std::runtime_error("no extents for " + child.Name);
      }
    }
    into.Children.push_back(std::move(child));
  }
}

}  // namespace

udf::TNode RootOf(IsoImage* image, bool extents) {
  udf::TNode root;
  root.Folder = true;
  IsoNode* top = reinterpret_cast<IsoNode*>(iso_image_get_root(image));
  root.Modified = iso_node_get_mtime(top);
  root.Accessed = iso_node_get_atime(top);
  root.Changed = iso_node_get_ctime(top);
  TreeOf(iso_image_get_root(image), root, extents);
  return root;
}

// The session is made in the steps libisofs takes for its own images: place it and count
// its blocks, lay out libisofs's image (which starts its writer thread), write our head,
// then stream: the head, libisofs's image, and our tail once the image's metadata has
// passed; after the write, activate it. The state owns every handle those steps make,
// and its destructor is the one cleanup, whether a step failed or the write is over.
struct TSessionImage::TState {
  ~TState() { StopIso(); }  // then the disc, the bridge and libisofs's source go, in that order

  burn_drive* Drive = nullptr;
  bool Emulated = false;
  bool Udf = false;
  uint32_t Start = 0;  // S
  uint32_t Head = 0;   // K
  uint32_t Tail = 0;   // T
  uint32_t End = 0;
  // What the write takes: End rounded up to the drive's unit of writing. libburn pads
  // the last write to 64 KiB on Blu-ray media written with stream recording, and a DVD
  // drive closes a track at a whole 32 KiB block; the pad's last block then repeats the
  // Anchor, so that readers who look for the volume in the session's last block still
  // find it.
  uint32_t Unit = 1;
  uint32_t Padded = 0;
  uint32_t DataStart = 0;
  uint32_t FirstSessionStart = 0;
  uint32_t PartitionStart = 0;
  // Readers of media seen as one session look for the UDF Anchor at 256, N - 256 and N
  // (N the last block), and pycdlib wants two. Where block 256 cannot lead to this
  // session (another program's first session without UDF holds it), the tail gets room
  // for a second Anchor at N - 256.
  bool LateAnchor = false;
  uint32_t LateAnchorAt = 0;
  udf::TPlace Place;
  std::vector<uint8_t> Overwrite = std::vector<uint8_t>(IsoHeadBlocks * BlockBytes);  // what block 0 gets
  std::vector<uint8_t> SessionHead;                                                  // K blocks at S
  TSourcePtr Iso;  // libisofs's image, one reference of ours; its writer thread ends when it goes
  // Iso is let go by the write thread once the tail is reached, while other threads
  // may ask for its buffer or cancel it.
  mutable std::mutex IsoLock;
  size_t IsoRingBytes = 0;  // the size of its buffer, once it is gone
  TSourcePtr Bridge;  // what the track reads
  TBurnDiscPtr Disc;  // holds a reference to the bridge; goes first
  bool Pending = false;

  // Streaming state, touched by libburn's write thread only while it writes.
  uint64_t Position = 0;  // blocks delivered
  // libisofs's blocks taken from its ring in batches: it wakes a waiting reader for
  // every block it puts there, so a reader taking one block at a time from a ring that
  // runs empty (libisofs computing MD5 sums is the slower side) switches threads for
  // every block, which cost more than the sums themselves.
  std::vector<uint8_t> Batch = std::vector<uint8_t>(size_t(BatchBlocks) * BlockBytes);
  uint32_t BatchAt = 0, BatchEnd = 0;
  uint64_t IsoLeft = 0;  // blocks of libisofs's image not yet taken from its ring
  // Blocks [S + K, DataStart), in a file of its own that nobody sees: a large tree's
  // metadata runs to a hundred megabytes, which the page cache holds better than we do.
  // They are all read from libisofs before the write begins; the stream takes them from
  // here, up to MetadataEnd.
  TFd Metadata;
  uint64_t MetadataBytes = 0;
  uint32_t MetadataEnd = 0;
  udf::TNode Tree;  // with its extents, once the metadata has streamed past
  std::unique_ptr<udf::TTailStream> TailStream;  // made once the stream reaches the tail
  // The session's own sum (sessions with UDF), over the blocks as they will lie on the
  // medium, in the block before the UDF tail.
  std::unique_ptr<TMd5> Sum;
  uint32_t SumAt = 0;
  mutable std::mutex TroubleLock;
  std::string TroubleText;

  void SetTrouble(const std::string& text) {
    const std::lock_guard<std::mutex> lock(TroubleLock);
    if (TroubleText.empty()) TroubleText = text;
  }

  // Where the medium's first session starts, from its table of contents.
  uint32_t FirstSession() const {
    const TTocDiscPtr toc(isoburn_toc_drive_get_disc(Drive));
    if (!toc) return 0;
    int sessions = 0;
    isoburn_toc_session** s = isoburn_toc_disc_get_sessions(toc.get(), &sessions);
    if (sessions < 1 || !s) return 0;
    int tracks = 0;
    isoburn_toc_track** t = isoburn_toc_session_get_tracks(s[0], &tracks);
    if (tracks < 1 || !t) return 0;
    burn_toc_entry entry {};
    isoburn_toc_track_get_entry(t[0], &entry);
    return (entry.extensions_valid & 1) ? uint32_t(entry.start_lba) : 0;
  }

  bool ReadBlock(uint32_t block, udf::TBlock& into) const {
    off_t got = 0;
    return burn_read_data(Drive, off_t(block) * BlockBytes, reinterpret_cast<char*>(into.data()), BlockBytes, &got,
                          2) > 0 &&
           got == BlockBytes;
  }

  // Every session gets UDF. Its partition starts where the medium's UDF volume has its
  // own (ours, or another program's), so that the file set at its first block can lead
  // to the newest tree; without one, at the first session's start, before every file an
  // earlier session holds.
  bool TakesUdf(bool blank) {
    if (blank) {
      FirstSessionStart = Start;
      PartitionStart = Start + 257;
      return true;
    }
    FirstSessionStart = FirstSession();
    PartitionStart = FirstSessionStart;
    const uint32_t anchorAt = Emulated ? 256 : FirstSessionStart + 256;
    udf::TBlock anchor {}, descriptor {};
    uint32_t main = 0;
    if (anchorAt >= Start || !ReadBlock(anchorAt, anchor) || !udf::ReadAnchor(anchor, anchorAt, &main)) {
      LateAnchor = Emulated;
      return true;
    }
    for (uint32_t b = main; b < main + 16 && b < Start; ++b) {
      uint32_t start = 0;
      if (ReadBlock(b, descriptor) && udf::ReadPartitionStart(descriptor, b, &start)) {
        if (start >= FirstSessionStart && start < Start) PartitionStart = start;
        break;
      }
    }
    return true;
  }

  bool Read(uint32_t from, std::vector<uint8_t>& into) const { return ReadOn(Drive, from, into); }
  static bool ReadOn(burn_drive* drive, uint32_t from, std::vector<uint8_t>& into) {
    off_t got = 0;
    return burn_read_data(drive, off_t(from) * BlockBytes, reinterpret_cast<char*>(into.data()), off_t(into.size()),
                          &got, 2) > 0 &&
           got == off_t(into.size());
  }

  static bool WriteOn(burn_drive* drive, uint32_t from, std::vector<uint8_t>& data) {
    return burn_random_access_write(drive, off_t(from) * BlockBytes, reinterpret_cast<char*>(data.data()),
                                    off_t(data.size()), 1) > 0;
  }

  // What the new session puts outside itself for readers of media seen as one session.
  TActivation Activation() const {
    TActivation a;
    a.Start = Start;
    a.FirstSessionStart = FirstSessionStart;
    a.Udf = Udf;
    a.Overwrite = Overwrite;
    a.PartitionStart = Place.PartitionStart;
    if (Udf) {
      a.Anchor = udf::AnchorAt(256, Place);
      a.FileSet = udf::FileSetAtPartitionStart(Tree, Place);
    }
    a.Used = FileBlocksBelow(Tree, UsedLimit(Place.PartitionStart));
    a.LateAnchor = LateAnchor;
    return a;
  }

  // Puts a patch's old blocks back: whole, or block by block around one that cannot be
  // written; answers whether the medium holds them again.
  static bool Restore(burn_drive* drive, TPatch& p) {
    if (!WriteOn(drive, p.From, p.Old))
      for (uint32_t b = 0; b < p.Old.size() / BlockBytes; ++b) {
        std::vector<uint8_t> one(p.Old.begin() + b * BlockBytes, p.Old.begin() + (b + 1) * BlockBytes);
        WriteOn(drive, p.From + b, one);
      }
    std::vector<uint8_t> now(p.Old.size());
    return ReadOn(drive, p.From, now) && now == p.Old;
  }

  // One block of the session, in order: our head, libisofs's image with the tail
  // replaced by ours. Answers false when the image cannot be had.
  bool NextBlock(uint8_t* out) {
    const uint64_t b = Position;
    if (!MakeBlock(out)) return false;
    // The sum's block and the UDF tail after it are counted when the sum is made.
    if (Sum && Start + b < SumAt) {
      const uint32_t absolute = uint32_t(Start + b);
      // Block 0's descriptors are rewritten after the write (Activate): counted as they
      // will be.
      const bool rewritten = Emulated && absolute < IsoHeadBlocks;
      Sum->Add(rewritten ? Overwrite.data() + size_t(absolute) * BlockBytes : out, int(BlockBytes));
    }
    return true;
  }

  bool MakeBlock(uint8_t* out) {
    const uint64_t b = Position++;
    if (b < Head) {
      std::memcpy(out, SessionHead.data() + b * BlockBytes, BlockBytes);
      return true;
    }
    const uint32_t absolute = uint32_t(Start + b);
    if (absolute >= End) return PadBlock(absolute, out);
    if (Udf && absolute >= SumAt) return TailBlock(absolute, out);
    if (absolute < MetadataEnd) {
      // Read before the write began (ProduceMetadata).
      const off_t at = off_t(absolute - (Start + Head)) * BlockBytes;
      if (::pread(Metadata.Get(), out, BlockBytes, at) == ssize_t(BlockBytes)) return true;
      SetTrouble(std::string("Cannot read the new session's metadata back: ") + std::strerror(errno));
      return false;
    }
    if (BatchAt == BatchEnd && !NextBatch()) return false;
    std::memcpy(out, Batch.data() + size_t(BatchAt++) * BlockBytes, BlockBytes);
    return true;
  }

  bool TailBlock(uint32_t absolute, uint8_t* out) {
    if (absolute == SumAt) {
      // libisofs's tail only holds the place of ours. Once it is read, libisofs's own
      // trees of the session can go before the session is read back into another.
      if (!LetIsoGo()) return false;
      try {
        Tree = ImportedTree();
        Metadata = TFd();
        TailStream = std::make_unique<udf::TTailStream>(Tree, Place);
        SumBlock(out);
      } catch (const std::exception& e) {
        SetTrouble(std::string("Cannot lay out the UDF volume: ") + e.what());
        return false;
      }
      return true;
    }
    udf::TBlock block;
    if (!TailLateAnchor(*TailStream, absolute, block)) return false;
    std::memcpy(out, block.data(), BlockBytes);
    return true;
  }

  // A tail block, with the Anchor at N - 256 where the session has one.
  bool TailLateAnchor(udf::TTailStream& stream, uint32_t absolute, udf::TBlock& block) {
    const bool taken = stream.Block(absolute, block);
    if (!LateAnchor || absolute != LateAnchorAt) return true;
    if (taken) {
      SetTrouble("Cannot lay out the UDF volume: its tail holds a descriptor where the Anchor at N - 256 goes");
      return false;
    }
    block = udf::AnchorAt(absolute, Place);
    return true;
  }

  bool PadBlock(uint32_t absolute, uint8_t* out) const {
    std::memset(out, 0, BlockBytes);
    if (Udf && absolute + 1 == Padded) {
      const udf::TBlock anchor = udf::AnchorAt(absolute, Place);
      std::memcpy(out, anchor.data(), BlockBytes);
    }
    return true;
  }

  // The session's sum: every block but this one's 16 bytes of sum, the UDF tail after
  // it included, which is made once more here for the sum.
  void SumBlock(uint8_t* out) {
    TSessionSum sum = SumRecord();
    sum.Encode(out, true);
    Sum->Add(out, int(BlockBytes));
    udf::TTailStream ahead(Tree, Place);
    udf::TBlock block;
    for (uint32_t b = Place.TailStart; b < End; ++b) {
      TailLateAnchor(ahead, b, block);
      Sum->Add(block.data(), int(BlockBytes));
    }
    Sum->End(sum.Md5);
    Sum.reset();
    sum.Encode(out, true);
  }

  TSessionSum SumRecord() const {
    TSessionSum sum;
    sum.Start = Start;
    sum.Blocks = End - Start;
    sum.SumBlock = SumAt;
    return sum;
  }

  bool LetIsoGo() {
    while (IsoLeft > 0)
      if (!NextBatch()) return false;
    BatchAt = BatchEnd;
    TSourcePtr iso;
    {
      const std::lock_guard<std::mutex> lock(IsoLock);
      size_t size = 0, free = 0;
      if (iso_ring_buffer_get_status(reinterpret_cast<::burn_source*>(Iso.get()), &size, &free) >= 0)
        IsoRingBytes = size;
      std::swap(iso, Iso);
    }
    // Freeing a large tree takes a while: the progress events, which ask for the
    // buffer, do not wait for it.
    iso.reset();
    // Its trees were made on other threads, whose malloc arenas would keep the memory
    // from the tree read back next: handed back to the system instead.
    ::malloc_trim(0);
    return true;
  }

  bool NextBatch(uint64_t limit = BatchBlocks) {
    const uint32_t n = uint32_t(std::min<uint64_t>(std::min<uint64_t>(BatchBlocks, limit), IsoLeft));
    if (n == 0) return false;
    // Until the ring holds the batch (or libisofs is done), a short sleep instead of a
    // wait that every block would end.
    for (;;) {
      size_t size = 0, free = 0;
      if (iso_ring_buffer_get_status(reinterpret_cast<::burn_source*>(Iso.get()), &size, &free) != 1 ||
          size - free >= size_t(n) * BlockBytes)
        break;
      ::usleep(1000);
    }
    if (Iso->read_xt(Iso.get(), Batch.data(), int(n * BlockBytes)) != int(n * BlockBytes)) return false;
    IsoLeft -= n;
    BatchAt = 0;
    BatchEnd = n;
    return true;
  }

  bool KeepMetadata(const uint8_t* block) {
    if (Metadata.Get() < 0) {
      std::string path = TempFolder() + "/pellwyn-metadata-XXXXXX";
      Metadata = TFd(::mkstemp(path.data()));
      if (Metadata.Get() < 0) {
        SetTrouble("Cannot keep the new session's metadata in " + path + ": " + std::strerror(errno));
        return false;
      }
      ::unlink(path.c_str());
    }
    if (::pwrite(Metadata.Get(), block, BlockBytes, off_t(MetadataBytes)) != ssize_t(BlockBytes)) {
      SetTrouble(std::string("Cannot keep the new session's metadata: ") + std::strerror(errno));
      return false;
    }
    MetadataBytes += BlockBytes;
    return true;
  }

  // The session's tree as libisofs wrote it, read from the metadata blocks it streamed.
  udf::TNode ImportedTree() {
    struct TMetadata {
      int Fd;
      uint64_t Bytes;
      uint32_t First;
    };
    TMetadata meta {Metadata.Get(), MetadataBytes, Start + Head};
    IsoDataSource source {};
    source.version = 0;
    source.refcount = 1;
    source.open = [](IsoDataSource*) { return 1; };
    source.close = [](IsoDataSource*) { return 1; };
    source.read_block = [](IsoDataSource* s, uint32_t lba, uint8_t* buffer) {
      const auto* m = static_cast<const TMetadata*>(s->data);
      const uint64_t at = uint64_t(lba - m->First) * BlockBytes;
      // Blocks outside the metadata are file data, which the import does not need.
      if (lba < m->First || at + BlockBytes > m->Bytes) {
        std::memset(buffer, 0, BlockBytes);
        return 1;
      }
      return ::pread(m->Fd, buffer, BlockBytes, off_t(at)) == ssize_t(BlockBytes) ? 1 : int(ISO_DATA_SOURCE_FAILURE);
    };
    source.free_data = [](IsoDataSource*) {};
    source.data = &meta;
    IsoReadOpts* rawOpts = nullptr;
    if (iso_read_opts_new(&rawOpts, 0) < 0) throw std::runtime_error("cannot make read options");
    const TReadOptsIsoPtr ropts(rawOpts);
    iso_read_opts_set_start_block(rawOpts, Start + Head);
    iso_read_opts_set_no_iso1999(rawOpts, 1);
    iso_read_opts_set_no_joliet(rawOpts, 1);  // the Rock Ridge tree has the names
    iso_read_opts_set_no_aaip(rawOpts, 1);
    iso_read_opts_set_no_md5(rawOpts, 1);
    iso_read_opts_set_input_charset(rawOpts, nullptr);
    IsoImage* rawImage = nullptr;
    if (iso_image_new("", &rawImage) < 0) throw std::runtime_error("cannot make an image");
    const TIsoImagePtr image(rawImage);
    IsoReadImageFeatures* rawFeatures = nullptr;
    const int r = iso_image_import(rawImage, &source, rawOpts, &rawFeatures);
    const TFeaturesPtr features(rawFeatures);
    if (r < 0) throw std::runtime_error("cannot read the new session back: " + IsoErrorText(r));
    return RootOf(rawImage, true);
  }

  // ---- The steps of the constructor, in order.

  // Where the session goes: the next writable address, and whether it carries UDF.
  void PlaceSession(burn_drive* drive) {
    Drive = drive;
    Emulated = isoburn_needs_emulation(drive) == 1;
    int lba = 0, nwa = 0;
    if (isoburn_disc_track_lba_nwa(drive, nullptr, 0, &lba, &nwa) != 1 || nwa < 0)
      Fail<TDiscWriteException>("Cannot determine the next writable address");
    Start = uint32_t(nwa);
    const bool blank = isoburn_disc_get_status(drive) == BURN_DISC_BLANK;
    // libisoburn starts the next session after the ISO 9660 volume; a hybrid image's
    // partitions after it are no less the medium's, and are never written over.
    if (Emulated && !blank) {
      const int64_t used = UsedAreaEnd(drive);
      if (used > Start) Start = uint32_t((used + kAlignBlocks - 1) / kAlignBlocks * kAlignBlocks);
    }
    int profile = 0;
    char name[80] = "";
    if (burn_disc_get_profile(drive, &profile, name) == 1) Unit = UnitOfWriting(profile);
    Udf = TakesUdf(blank);
    Head = Udf ? HeadBlocksWithUdf : 0;
  }

  // The blocks of ours around libisofs's image: the tail that the UDF side of the tree
  // needs, and the session's sum before it. Answers the tree's counts, which the head is
  // laid out from: the shape itself goes before libisofs lays out its own trees.
  udf::TTreeCounts CountBlocks(IsoImage* image) {
    if (!Udf) return {};
    udf::TNode shape;
    try {
      shape = RootOf(image, false);
    } catch (const std::exception& e) {
      throw TDiscImageException(std::string("Cannot lay out the UDF volume: ") + e.what());
    }
    Tail = udf::TailBlocksNeeded(shape) + 1;  // and the session's sum
    // The tail's descriptors start at its first block and its Anchor is in its last: 256
    // more blocks leave N - 256 free.
    if (LateAnchor) Tail += 256;
    Sum = std::make_unique<TMd5>();
    return udf::CountsOf(shape);
  }

  // libisofs lays out its image behind our head and starts producing it; it fills the
  // buffer with the descriptors for block 0 while it lays out.
  void LayOutIso(IsoImage* image) {
    const uint32_t msBlock = Start + Head;
    const TIsoWriteOptsPtr opts = IsoOptions(msBlock, Tail, msBlock > 0 ? Overwrite.data() : nullptr);
    ::burn_source* made = nullptr;
    const int r = iso_image_create_burn_source(image, opts.get(), &made);
    // From here on libisofs's writer thread runs, until the state stops it.
    Iso.reset(reinterpret_cast<TSource*>(made));
    if (r < 0 || !Iso) Fail<TDiscImageException>("Cannot lay out the image: " + IsoErrorText(r));
    Pending = true;
    const uint64_t isoBlocks = uint64_t(Iso->get_size(Iso.get())) / BlockBytes;
    End = uint32_t(msBlock + isoBlocks);
    Padded = Start + (End - Start + Unit - 1) / Unit * Unit;
    IsoLeft = isoBlocks;
    if (iso_write_opts_get_data_start(opts.get(), &DataStart, 0) < 0 || DataStart < msBlock)
      Fail<TDiscImageException>("Cannot lay out the image");
  }

  // libisofs writes its trees and descriptors before any file, and only then finds out
  // whether they came out as it laid them out: 1.5.4 miscounts the Rock Ridge
  // continuation areas of folders that hold many long names, writes the tree a block
  // shorter than its descriptors say and fails at the image's end. All of it is read
  // here, before the drive gets its first block, so that such a tree fails the burn
  // with nothing written.
  void ProduceMetadata() {
    const uint32_t first = Start + Head;
    const uint64_t blocks = DataStart > first ? std::min<uint64_t>(DataStart - first, IsoLeft) : 0;
    while (MetadataBytes < blocks * BlockBytes) {
      // Up to the first file's data: a file that cannot be read fails the write, which
      // names it.
      if (BatchAt == BatchEnd && !NextBatch(blocks - MetadataBytes / BlockBytes))
        Fail<TDiscImageException>("Cannot lay out the image");
      if (!KeepMetadata(Batch.data() + size_t(BatchAt++) * BlockBytes)) {
        const std::lock_guard<std::mutex> lock(TroubleLock);
        throw TDiscImageException(TroubleText);
      }
    }
    MetadataEnd = uint32_t(first + blocks);
    CheckTreeEnd();
  }

  // libisofs marks where it counted its ECMA-119 tree to end with a checksum tag that
  // names its own block, and the superblock's tag names that block too: a tree written
  // longer or shorter than counted moves the tag off the place both name, while every
  // descriptor still points where the count said.
  void CheckTreeEnd() const {
    const uint32_t first = Start + Head;
    const uint32_t blocks = uint32_t(MetadataBytes / BlockBytes);
    std::vector<char> block(BlockBytes);
    auto tagAt = [&](uint32_t at, int type, uint32_t* next) {
      if (at < first || at - first >= blocks ||
          ::pread(Metadata.Get(), block.data(), BlockBytes, off_t(at - first) * BlockBytes) != ssize_t(BlockBytes))
        return false;
      int found = 0;
      uint32_t pos = 0, rangeStart = 0, rangeSize = 0;
      char md5[16];
      return iso_util_decode_md5_tag(block.data(), &found, &pos, &rangeStart, &rangeSize, next, md5, type) == 1 &&
             found == type && pos == at;
    };
    uint32_t tree = 0;
    for (uint32_t b = first + 16; b < first + IsoHeadBlocks + 32 && tree == 0; ++b)
      if (!tagAt(b, 2, &tree)) tree = 0;
    uint32_t next = 0;
    if (tree == 0 || !tagAt(tree, 3, &next))
      throw TDiscImageException(
          "Cannot lay out the image: libisofs wrote the directory tree in other blocks than it laid it out "
          "(it does so for some folders with many long names). Nothing was written");
  }

  // Our head: libisofs's descriptors for the session, the UDF recognition sequence and
  // volume, and the pointers to the session's sum.
  void WriteHead(const udf::TTreeCounts& shape, const std::string& volumeName) {
    // The session's own copy of the descriptors counts its size from its start, as
    // libisofs writes it; block 0's copy counts from block 0 (libisoburn's session
    // chain adds the first to the start).
    SessionHead.assign(size_t(Head) * BlockBytes, 0);
    std::memcpy(SessionHead.data(), Overwrite.data(), Overwrite.size());
    const uint32_t recognition = SetVolumeSpaceSize(SessionHead.data(), IsoHeadBlocks, End - Start);
    if (recognition == 0) Fail<TDiscImageException>("Cannot find the image's volume descriptors");
    PlaceUdf(recognition, volumeName);
    udf::TBlocks head;
    try {
      head = udf::HeadBlocks(shape, Place);
    } catch (const std::exception& e) {
      throw TDiscImageException(std::string("Cannot lay out the UDF volume: ") + e.what());
    }
    // Two blocks of the head say where the session's sum lies.
    udf::TBlock pointer;
    SumRecord().Encode(pointer.data(), false);
    for (const uint32_t at : TSessionSum::Pointers) head.emplace(Start + at, pointer);
    for (const auto& [block, data] : head) {
      if (block < Place.RecognitionBlock || block >= Place.HeadEnd) Fail<TDiscImageException>("UDF head out of place");
      std::memcpy(SessionHead.data() + size_t(block - Start) * BlockBytes, data.data(), BlockBytes);
    }
    // Block 0 shows the recognition sequence too, where the activation finds room for it.
    for (uint32_t b = recognition; b < recognition + 3 && b < IsoHeadBlocks; ++b)
      std::memcpy(Overwrite.data() + size_t(b) * BlockBytes, SessionHead.data() + size_t(b) * BlockBytes, BlockBytes);
  }

  void PlaceUdf(uint32_t recognition, const std::string& volumeName) {
    Place.SessionStart = Start;
    Place.RecognitionBlock = Start + recognition;
    Place.HeadEnd = Start + Head;
    Place.PartitionStart = PartitionStart;
    SumAt = End - Tail;
    Place.TailStart = SumAt + 1;
    // N as pycdlib counts it: the ISO 9660 volume's last block (before a pad).
    LateAnchorAt = LateAnchor ? End - 1 - 256 : 0;
    if (LateAnchor && (LateAnchorAt < Place.TailStart || LateAnchorAt + 1 >= End))
      Fail<TDiscImageException>("Cannot lay out the UDF volume: no room for its Anchor at N - 256");
    Place.End = End;
    Place.VolumeName = volumeName;
    Place.Recorded = time(nullptr);
  }

  // What libburn's track reads (NextBlock, block by block), on a disc of one session.
  void OpenStream() {
    // libburn frees a source with free() once its last reference goes: made by calloc,
    // ours until the bridge holds it.
    TMalloced<TSource> made(static_cast<TSource*>(std::calloc(1, sizeof(TSource))));
    if (!made) Fail<TDiscImageException>("Cannot lay out the image: out of memory");
    made->refcount = 1;
    made->version = 1;
    made->data = this;
    made->get_size = [](TSource* s) {
      const TState* f = Of(s);
      return off_t(f->Padded - f->Start) * BlockBytes;
    };
    made->set_size = [](TSource*, off_t) { return 1; };
    made->free_data = [](TSource*) {};  // the state belongs to the session image
    made->read_xt = [](TSource* s, unsigned char* buffer, int size) { return Of(s)->Read(buffer, size); };
    made->cancel = [](TSource* s) { return Of(s)->CancelIso(); };
    Bridge.reset(made.release());
    // The disc, its session and its track each hold a reference to what they contain.
    Disc.reset(burn_disc_create());
    const TBurnSessionPtr session(burn_session_create());
    const TBurnTrackPtr track(burn_track_create());
    burn_track_set_source(track.get(), Bridge.get());
    burn_session_add_track(session.get(), track.get(), BURN_POS_END);
    burn_disc_add_session(Disc.get(), session.get(), BURN_POS_END);
  }

  // ---- libburn's thread and the others.

  int Read(unsigned char* buffer, int size) {
    int done = 0;
    while (done + int(BlockBytes) <= size) {
      if (Position >= uint64_t(Padded - Start)) return done;
      if (!NextBlock(buffer + done)) return -1;
      done += int(BlockBytes);
    }
    return done;
  }

  int CancelIso() {
    const std::lock_guard<std::mutex> lock(IsoLock);
    return Iso && Iso->cancel ? Iso->cancel(Iso.get()) : 0;
  }

  // Stops libisofs's writer unless the session is complete; nothing of it becomes visible.
  void StopIso() {
    const std::lock_guard<std::mutex> lock(IsoLock);
    if (Pending && Iso && Iso->cancel) Iso->cancel(Iso.get());
    Pending = false;
  }

  static TState* Of(TSource* s) { return static_cast<TState*>(s->data); }
};

TSessionImage::TSessionImage(burn_drive* drive, IsoImage* image, const std::string& volumeName) : F(new TState) {
  F->PlaceSession(drive);
  const udf::TTreeCounts shape = F->CountBlocks(image);
  F->LayOutIso(image);
  F->ProduceMetadata();
  if (F->Udf) F->WriteHead(shape, volumeName);
  F->OpenStream();
}

TSessionImage::~TSessionImage() = default;

std::string TSessionImage::PlacementOf(burn_drive* drive) {
  TState s;
  s.PlaceSession(drive);
  return std::to_string(s.Start) + "/" + std::to_string(s.Unit) + "/" + std::to_string(s.Emulated) + "/" +
         std::to_string(s.Udf) + "/" + std::to_string(s.FirstSessionStart) + "/" + std::to_string(s.PartitionStart) +
         "/" + std::to_string(s.LateAnchor);
}

burn_disc* TSessionImage::Disc() const { return F->Disc.get(); }
burn::burn_source* TSessionImage::Source() const { return F->Bridge.get(); }
int64_t TSessionImage::Sectors() const { return int64_t(F->Padded) - F->Start; }
int64_t TSessionImage::Start() const { return F->Start; }

void TSessionImage::BufferStatus(int* size, int* freeBytes) const {
  const std::lock_guard<std::mutex> lock(F->IsoLock);
  if (!F->Iso) {
    // The tail is made as fast as it is written: a full buffer.
    *size = int(F->IsoRingBytes);
    *freeBytes = 0;
    return;
  }
  size_t total = 0, free = 0;
  if (iso_ring_buffer_get_status(reinterpret_cast<::burn_source*>(F->Iso.get()), &total, &free) >= 0) {
    *size = int(total);
    *freeBytes = int(free);
  }
}

std::string TSessionImage::Trouble() const {
  const std::lock_guard<std::mutex> lock(F->TroubleLock);
  return F->TroubleText;
}

void TSessionImage::Revoke() { F->StopIso(); }

void TSessionImage::Activate() { Activate(F->Drive); }

void TSessionImage::Activate(burn_drive* drive) {
  F->Pending = false;
  if (isoburn_needs_emulation(drive) != 1) return;
  // Readers find the new session through blocks of earlier ones: the UDF pointers
  // first, block 0's descriptors (what ISO 9660 readers follow) last. When one of the
  // writes fails, those before it are undone, so that every reader stays on the earlier
  // session rather than some on each.
  std::vector<TPatch> patches = ActivationPatches(
      F->Activation(), [drive](uint32_t from, std::vector<uint8_t>& into) { return TState::ReadOn(drive, from, into); });
  for (size_t i = 0; i < patches.size(); ++i) {
    if (TState::WriteOn(drive, patches[i].From, patches[i].New)) continue;
    bool restored = true;
    for (size_t j = i + 1; j-- > 0;) restored = TState::Restore(drive, patches[j]) && restored;
    const std::string why = TakeMessages().Text;
    throw TDiscWriteException("Cannot complete the session" + (why.empty() ? "" : ": " + why) +
                              (restored ? ". The medium keeps its earlier sessions as they were"
                                        : ". The medium's earlier sessions could not be restored"));
  }
}

}  // namespace burnia
