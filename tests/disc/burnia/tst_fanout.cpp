// The fan-out of one session's stream to several drives' tracks, with readers on threads
// of their own as libburn's write threads are, at different speeds and piece sizes.
#include <QtTest>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "disc/burnia/fanout.h"

namespace {

constexpr int kBlock = 2048;

// Block b's bytes: its number in every word, so that a block handed to the wrong reader
// or at the wrong place shows.
void FillBlock(int64_t b, unsigned char* out) {
  for (int i = 0; i < kBlock; i += 8) std::memcpy(out + i, &b, 8);
}

// A session of `blocks` blocks that fails at block `failAt` (-1: never), read as our
// session source is: whole blocks, up to the size asked.
struct TSynthetic {
  int64_t Blocks = 0;
  int64_t FailAt = -1;
  std::atomic<int64_t> Next{0};

  static TSynthetic* Of(burn::burn_source* s) { return static_cast<TSynthetic*>(s->data); }
  burn::burn_source* Source() {
    auto* s = static_cast<burn::burn_source*>(std::calloc(1, sizeof(burn::burn_source)));
    s->refcount = 1;
    s->version = 1;
    s->data = this;
    s->get_size = [](burn::burn_source* self) { return off_t(Of(self)->Blocks * kBlock); };
    s->set_size = [](burn::burn_source*, off_t) { return 1; };
    s->free_data = [](burn::burn_source*) {};
    s->read_xt = [](burn::burn_source* self, unsigned char* buffer, int size) {
      TSynthetic* f = Of(self);
      int done = 0;
      while (done + kBlock <= size && f->Next < f->Blocks) {
        if (f->Next == f->FailAt) return -1;
        FillBlock(f->Next++, buffer + done);
        done += kBlock;
      }
      return done;
    };
    return s;
  }
};

// One drive's reads: pieces of `piece` bytes, a pause after each; what it got, checked
// block by block as it comes.
struct TDriveReader {
  int Piece = 32 * 1024;
  int PauseUs = 0;
  int64_t StopAfter = -1;  // bytes after which the drive gives up (-1: never)
  int64_t Got = 0;
  int64_t Wrong = -1;      // the first block that was not what the session holds
  int LastAnswer = 1;
};

void ReadAll(burn::burn_source* source, TDriveReader& r) {
  std::vector<unsigned char> buffer(size_t(r.Piece));
  std::vector<unsigned char> expected(kBlock);
  std::vector<unsigned char> partial;  // a block that came in two reads
  for (;;) {
    if (r.StopAfter >= 0 && r.Got >= r.StopAfter) {
      source->cancel(source);
      return;
    }
    const int n = source->read_xt(source, buffer.data(), r.Piece);
    r.LastAnswer = n;
    if (n <= 0) return;
    partial.insert(partial.end(), buffer.begin(), buffer.begin() + n);
    size_t at = 0;
    for (; at + kBlock <= partial.size(); at += kBlock) {
      const int64_t block = (r.Got + int64_t(at)) / kBlock;
      FillBlock(block, expected.data());
      if (r.Wrong < 0 && std::memcmp(partial.data() + at, expected.data(), kBlock) != 0) r.Wrong = block;
    }
    r.Got += int64_t(at);
    partial.erase(partial.begin(), partial.begin() + long(at));
    if (r.PauseUs) std::this_thread::sleep_for(std::chrono::microseconds(r.PauseUs));
  }
}

}  // namespace

class TFanOutTest : public QObject {
  Q_OBJECT

 private slots:
  // Guards against a reader handed bytes of the wrong place (the ring wrapping over what
  // the slowest had not taken, a piece across the ring's end), against a reader that
  // stopped holding the others back for ever, and against a failure of the session
  // reaching some readers only.
  void EveryReaderGetsTheSession_data() {
    QTest::addColumn<int>("readers");
    QTest::addColumn<int>("slowPauseUs");  // reader 0's pause after each piece
    QTest::addColumn<int>("slowPiece");
    QTest::addColumn<qint64>("stopAfter");  // reader 1 gives up after these bytes (-1: never)
    QTest::addColumn<qint64>("failAt");     // the session fails at this block (-1: never)
    QTest::newRow("three at one speed") << 3 << 0 << 32768 << qint64(-1) << qint64(-1);
    QTest::newRow("one slow, odd pieces") << 3 << 200 << 6144 << qint64(-1) << qint64(-1);
    QTest::newRow("pieces of less than a block") << 2 << 50 << 1000 << qint64(-1) << qint64(-1);
    QTest::newRow("one gives up early") << 3 << 100 << 32768 << qint64(3 << 20) << qint64(-1);
    QTest::newRow("the session fails") << 3 << 0 << 32768 << qint64(-1) << qint64(3000);
  }
  void EveryReaderGetsTheSession() {
    QFETCH(int, readers);
    QFETCH(int, slowPauseUs);
    QFETCH(int, slowPiece);
    QFETCH(qint64, stopAfter);
    QFETCH(qint64, failAt);
    TSynthetic session;
    session.Blocks = 12000;  // 24 MB through a ring of 1 MiB: it wraps many times
    session.FailAt = failAt;
    burn::burn_source* source = session.Source();
    std::vector<TDriveReader> drives(static_cast<size_t>(readers));
    drives[0].Piece = slowPiece;
    drives[0].PauseUs = slowPauseUs;
    if (readers > 1) drives[1].StopAfter = stopAfter;
    for (size_t i = 2; i < drives.size(); ++i) drives[i].Piece = 64 * 1024;
    {
      burnia::TFanOut fan(source, size_t(readers), 1 << 20);
      std::vector<burn::burn_source*> tracks;
      for (int i = 0; i < readers; ++i) tracks.push_back(fan.NewReader(size_t(i)));
      std::vector<std::thread> threads;
      for (int i = 0; i < readers; ++i) threads.emplace_back([&, i] { ReadAll(tracks[size_t(i)], drives[size_t(i)]); });
      for (std::thread& t : threads) t.join();
      for (burn::burn_source* t : tracks) burn::burn_source_free(t);
    }
    burn::burn_source_free(source);
    const int64_t whole = session.Blocks * kBlock;
    for (int i = 0; i < readers; ++i) {
      const TDriveReader& r = drives[size_t(i)];
      QVERIFY2(r.Wrong < 0, qPrintable(QString("reader %1 got a wrong block %2").arg(i).arg(r.Wrong)));
      if (failAt >= 0) {
        QCOMPARE(r.LastAnswer, -1);
        QVERIFY(r.Got <= failAt * kBlock);
      } else if (i == 1 && stopAfter >= 0) {
        QVERIFY(r.Got >= stopAfter && r.Got < whole);
      } else {
        QCOMPARE(r.Got, whole);
        QCOMPARE(r.LastAnswer, 0);
      }
    }
  }

  // Guards against a fast reader running further ahead of the slowest than the ring
  // holds (it would overwrite what the slowest has yet to take), and against the time
  // it waited going uncounted.
  void FastReaderWaitsForTheSlowest() {
    TSynthetic session;
    session.Blocks = 4096;  // 8 MiB
    burn::burn_source* source = session.Source();
    constexpr size_t kRing = 1 << 20;
    burnia::TFanOut fan(source, 2, kRing);
    burn::burn_source* slow = fan.NewReader(0);
    burn::burn_source* fast = fan.NewReader(1);
    std::vector<unsigned char> buffer(kBlock);
    // The slow reader takes one block; the fast one reads on until it must wait.
    QCOMPARE(slow->read_xt(slow, buffer.data(), kBlock), kBlock);
    std::atomic<int64_t> fastGot{0};
    std::thread reader([&] {
      std::vector<unsigned char> piece(64 * 1024);
      for (int n; (n = fast->read_xt(fast, piece.data(), int(piece.size()))) > 0;) fastGot += n;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const int64_t ahead = fastGot;
    QVERIFY2(ahead <= int64_t(kRing) + kBlock, qPrintable(QString::number(ahead)));
    QVERIFY2(ahead >= int64_t(kRing) / 2, qPrintable(QString::number(ahead)));
    // Once the slow one is gone, the fast one reads to the end.
    fan.Drop(0);
    reader.join();
    QCOMPARE(fastGot.load(), session.Blocks * kBlock);
    QVERIFY(fan.HeldBackSeconds() > 0.1);
    burn::burn_source_free(slow);
    burn::burn_source_free(fast);
    burn::burn_source_free(source);
  }
};

QTEST_GUILESS_MAIN(TFanOutTest)
#include "tst_fanout.moc"
