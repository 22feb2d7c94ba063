// What the UDF writer holds per file while it counts and streams the tail of a tree of
// many small files: the memory every allocation of this program takes, counted by its
// own operator new.
#include <malloc.h>

#include <QtTest>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "udf/volume.h"

namespace {

std::atomic<long long> gLive{0};
std::atomic<long long> gPeak{0};

void Note(long long delta) {
  const long long now = gLive += delta;
  long long peak = gPeak.load();
  while (now > peak && !gPeak.compare_exchange_weak(peak, now)) {
  }
}

// Live bytes above the present ones at their highest, from now until Peak() is read.
long long StartPeak() {
  gPeak = gLive.load();
  return gLive.load();
}

}  // namespace

void* operator new(size_t bytes) {
  void* p = std::malloc(bytes ? bytes : 1);
  if (!p) throw std::bad_alloc();
  Note((long long)malloc_usable_size(p));
  return p;
}
void operator delete(void* p) noexcept {
  if (!p) return;
  Note(-(long long)malloc_usable_size(p));
  std::free(p);
}
void operator delete(void* p, size_t) noexcept { operator delete(p); }

using namespace udf;

class TUdfMemoryTest : public QObject {
  Q_OBJECT

  // folders x files small files of one extent each, laid out one after the other.
  static TNode Tree(int folders, int files, uint32_t* next) {
    TNode root;
    root.Folder = true;
    for (int d = 0; d < folders; ++d) {
      TNode folder;
      folder.Name = "folder-" + std::to_string(d);
      folder.Folder = true;
      for (int f = 0; f < files; ++f) {
        TNode file;
        file.Name = "file-" + std::to_string(f) + ".dat";
        file.Size = 1000;
        file.Extents.push_back({(*next)++, 1000});
        folder.Children.push_back(std::move(file));
      }
      root.Children.push_back(std::move(folder));
    }
    return root;
  }

 private slots:
  // Guards against the tail keeping every file's descriptors' makings (names, pieces,
  // lists of children) for the whole write: hundreds of bytes a file, a third of the
  // peak memory of a burn of 200,000 small files.
  void tailHoldsLittlePerFile() {
    constexpr int folders = 100, files = 100;
    constexpr long long entries = 1 + folders + folders * files;
    uint32_t next = 400;
    const TNode root = Tree(folders, files, &next);
    TPlace place;
    place.RecognitionBlock = 19;
    place.HeadEnd = 300;
    place.PartitionStart = 257;
    place.VolumeName = "MANY";
    place.Recorded = 1700000000;
    place.TailStart = next;

    const long long before = StartPeak();
    place.End = place.TailStart + TailBlocksNeeded(root);
    const long long countingPeak = gPeak - before;
    StartPeak();
    TTailStream stream(root, place);
    TBlock block{};
    for (uint32_t b = place.TailStart; b < place.TailStart + 1000; ++b) stream.Block(b, block);
    const long long held = gLive - before;
    const long long streamingPeak = gPeak - before;
    qInfo("per entry: counting peak %lld, held %lld, streaming peak %lld bytes", countingPeak / entries,
          held / entries, streamingPeak / entries);
    QVERIFY2(countingPeak / entries <= 64, qPrintable(QString::number(countingPeak / entries)));
    QVERIFY2(held / entries <= 64, qPrintable(QString::number(held / entries)));
    QVERIFY2(streamingPeak / entries <= 64, qPrintable(QString::number(streamingPeak / entries)));
  }
};

QTEST_GUILESS_MAIN(TUdfMemoryTest)
#include "tst_udf_memory.moc"
