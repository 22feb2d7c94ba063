// Writes that meet a hostile world: a second program on the same image, a full disk, a
// file-size limit, a read-only image, sources that turn unreadable, a damaged medium,
// files that are no disc image, and an image inside the folder being burnt. Each must
// fail with a message that names the file and the reason, and leave the image as it was.
#include <QProcess>
#include <QtTest>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "disc/backend.h"
#include "children.h"
#include "disc/burnia/backend.h"
#include "entry.h"
#include "fixture.h"
#include "images.h"

namespace {

// Image recorders of this run. "full" is a folder a small file system is mounted on;
// the .txt/.bin entries are files that exist before the recorders are listed.
const char* const ImageNames[] = {
    "shared.iso@dvd", "full/full.iso@dvd", "cut.iso@dvd",    "foreign.txt@dvd", "random.bin@dvd", "zeros.bin@dvd",
    "turned.iso@dvd", "inside/img.iso@dvd", "elsewhere/img.iso@dvd", "limit.iso@dvd",
};
QString ImageFolder;

QString Img(const QString& name) { return ImageFolder + "/" + name; }

int IndexOf(const QString& name) { return RecorderIndexOf(Img(name)); }

bool WaitForFile(const QString& path, int ms) {
  for (int waited = 0; waited < ms; waited += 20) {
    if (QFileInfo::exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace

class TWriteFaultsTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QVERIFY(QFileInfo::exists("/usr/bin/xorriso")); }

  // Guards against two programs writing one image: both reported success, one
  // session's data was lost and the session chain could break.
  void SecondProgramOnTheSameImage() {
    const int i = IndexOf("shared.iso");
    TFixtureTree first, second, flags;
    first.MakeSizedFile("first.bin", 1 << 20, 1);
    second.MakeFile("second.txt", "second program");
    const QString hold = QString::fromStdString(flags.Path("hold"));
    const QString ready = QString::fromStdString(flags.Path("ready"));
    flags.MakeFile("hold", "");
    QProcess other;
    const QStringList command =
        ChildWriteCommand({QString::fromStdString(first.Root()), Img("shared.iso"), "--hold", hold, "--ready", ready});
    other.start(command[0], command.mid(1));
    QVERIFY(other.waitForStarted());
    QVERIFY2(WaitForFile(ready, 60000), "the other program never started its write");

    const QString failure = WriteFailure(i, second.Root());
    QVERIFY2(failure.contains(Img("shared.iso")) && failure.contains("in use"), qPrintable(failure));
    bool erased = true;
    try {
      LibburniaBackend().Open(i, duWrite)->Erase(false, nullptr);
    } catch (const TDiscException& e) {
      erased = false;
      QVERIFY2(QString(e.what()).contains(Img("shared.iso")), e.what());
    }
    QVERIFY(!erased);

    QFile::remove(hold);
    QVERIFY(other.waitForFinished(60000));
    QCOMPARE(QString::fromLocal8Bit(other.readAllStandardOutput()).trimmed(), QString("OK"));
    QCOMPARE(Sessions(Img("shared.iso")), 1);
    ExpectSame(Img("shared.iso"), QString::fromStdString(first.Root()));
    // Free again once the other program is done.
    QCOMPARE(WriteFailure(i, second.Root()), QString());
    QCOMPARE(Sessions(Img("shared.iso")), 2);
  }

  // Guards against a full disk reading as "Image write cancelled" with no file named,
  // and against the failed session's blocks staying on the disk.
  void DiskFills() {
    const QString folder = Img("full");
    if (::mount("tmpfs", folder.toLocal8Bit().constData(), "tmpfs", 0, "size=4m") != 0)
      SKIP_WANTING("cannot mount a small file system here");
    struct TUnmount {
      QString Folder;
      ~TUnmount() { ::umount2(Folder.toLocal8Bit().constData(), MNT_DETACH); }
    } unmount{folder};
    const int i = IndexOf("full/full.iso");
    TFixtureTree first, second;
    first.MakeFile("kept.txt", "the first session");
    QCOMPARE(WriteFailure(i, first.Root()), QString());
    const qint64 length = QFileInfo(Img("full/full.iso")).size();
    second.MakeSizedFile("big.bin", 5 << 19, 2);
    // The space is there when it is checked and gone while the blocks are written.
    bool filled = false;
    const QString failure = WriteFailure(i, second.Root(), [&](const TWriteProgress& p) {
      if (!filled && p.CurrentAction == waValidatingMedia) {
        QFile filler(folder + "/filler");
        filled = filler.open(QIODevice::WriteOnly);
        const QByteArray block(64 * 1024, 'f');
        while (filled && filler.write(block) == block.size()) {
        }
      }
      return false;
    });
    qInfo("%s", qPrintable(failure));
    QVERIFY(filled);
    QVERIFY2(failure.contains(Img("full/full.iso")) && failure.contains("No space left on device"),
             qPrintable(failure));
    QCOMPARE(QFileInfo(Img("full/full.iso")).size(), length);
    QCOMPARE(Sessions(Img("full/full.iso")), 1);
    ExpectSame(Img("full/full.iso"), QString::fromStdString(first.Root()));
  }

  // Guards against a file-size limit killing the program with SIGXFSZ, without a word
  // and with the image grown by a session that was never completed.
  void FileSizeLimit() {
    TFixtureTree first, second;
    first.MakeFile("kept.txt", "under the limit");
    QCOMPARE(WriteFailure(IndexOf("limit.iso"), first.Root()), QString());
    const QByteArray before = FileBytes(Img("limit.iso"));
    second.MakeSizedFile("big.bin", 4 << 20, 3);
    const TChildWrite child = RunChildWrite({QString::fromStdString(second.Root()), Img("limit.iso"), "--fsize",
                                             QString::number(before.size() + (1 << 20))});
    QVERIFY2(child.ExitCode == 0, qPrintable(child.Output));
    const QString failure = child.Said;
    qInfo("%s", qPrintable(failure));
    QVERIFY2(failure.contains(Img("limit.iso")) && failure.contains("File too large"), qPrintable(failure));
    QCOMPARE(FileBytes(Img("limit.iso")), before);
    ExpectSame(Img("limit.iso"), QString::fromStdString(first.Root()));
  }

  // Guards against "Failed to open device (a pseudo-drive)", which names neither the
  // image nor the reason. Root writes anything, so the writer is a child without
  // privileges.
  void ReadOnlyImage() {
    TFixtureTree source, out;
    source.MakeFile("a.txt", "a");
    ::chmod(source.Root().c_str(), 0755);
    ::chmod(out.Root().c_str(), 0777);
    const QString image = QString::fromStdString(out.Path("readonly.iso"));
    FOREIGN_SESSION(image, source.Root());
    ::chmod(image.toLocal8Bit().constData(), 0644);
    const QByteArray before = FileBytes(image);
    const TChildWrite child = RunChildWrite({QString::fromStdString(source.Root()), image}, true);
    if (!child.Started) SKIP_WANTING("the unprivileged child cannot run here");
    QVERIFY2(child.ExitCode == 0, qPrintable(child.Output));
    const QString failure = child.Said;
    qInfo("%s", qPrintable(failure));
    QVERIFY2(failure.contains(image) && failure.contains("Permission denied"), qPrintable(failure));
    QCOMPARE(FileBytes(image), before);
  }

  // Guards against a source that turns unreadable during the write being reported as
  // "Premature end of input" or "File vanished", neither naming the file nor the reason.
  void SourceTurnsUnreadable_data() {
    QTest::addColumn<QString>("closed");
    QTest::newRow("the file") << "sub/secret.txt";
    QTest::newRow("its folder") << "sub";
  }
  void SourceTurnsUnreadable() {
    QFETCH(QString, closed);
    TFixtureTree source, out;
    // Larger than libisofs's buffer: the image cannot be made before the writing starts.
    source.MakeSparseFile("a-large.bin", 64 << 20);
    source.MakeSizedFile("sub/secret.txt", 100000, 4);
    QCOMPARE(RunTool("chown", {"-R", "65534:65534", QString::fromStdString(source.Root())}).ExitCode, 0);
    ::chmod(out.Root().c_str(), 0777);
    const QString image = QString::fromStdString(out.Path("unreadable.iso"));
    const TChildWrite child = RunChildWrite({QString::fromStdString(source.Root()), image, "--close",
                                             QString::fromStdString(source.Path(closed.toStdString()))},
                                            ::geteuid() == 0);
    if (!child.Started) SKIP_WANTING("the unprivileged child cannot run here");
    QVERIFY2(child.ExitCode == 0, qPrintable(child.Output));
    const QString failure = child.Said;
    ::chmod(source.Path(closed.toStdString()).c_str(), 0755);
    qInfo("%s", qPrintable(failure));
    QVERIFY2(failure.contains(QString::fromStdString(source.Path("sub/secret.txt"))) &&
                 failure.contains("Permission denied"),
             qPrintable(failure));
    QVERIFY(!QFileInfo::exists(image) || Blank(image));
  }

  // Guards against an append onto a session cut short: the burn reported success and
  // the earlier session's files then read as zeros.
  void AppendToDamagedMedium() {
    const int i = IndexOf("cut.iso");
    TFixtureTree first, second;
    first.MakeSizedFile("old.bin", 2 << 20, 5);
    QCOMPARE(WriteFailure(i, first.Root()), QString());
    const qint64 whole = QFileInfo(Img("cut.iso")).size();
    QCOMPARE(::truncate(Img("cut.iso").toLocal8Bit().constData(), whole - (1 << 20)), 0);
    const QByteArray before = FileBytes(Img("cut.iso"));
    second.MakeFile("new.txt", "new session");
    int reports = 0;
    const QString failure = WriteFailure(i, second.Root(), [&](const TWriteProgress&) {
      ++reports;
      return false;
    });
    qInfo("%s", qPrintable(failure));
    QVERIFY2(failure.contains(Img("cut.iso")) && failure.contains("cannot be read whole"), qPrintable(failure));
    QCOMPARE(reports, 0);
    QCOMPARE(FileBytes(Img("cut.iso")), before);
  }

  // Guards against a file that holds no disc image being erased or written (a user's
  // file destroyed), and against it dropping out of the list (the recorders after it
  // took its number): it keeps its place, and every job on it says why it refuses.
  void FilesThatAreNoImage_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("blank");
    QTest::newRow("text") << "foreign.txt" << false;
    QTest::newRow("random bytes") << "random.bin" << false;
    QTest::newRow("zeros: a blank medium") << "zeros.bin" << true;
  }
  void FilesThatAreNoImage() {
    QFETCH(QString, name);
    QFETCH(bool, blank);
    const int i = IndexOf(name);
    QVERIFY(i >= 0);
    if (blank) {
      QVERIFY(LibburniaBackend().FreeSectors(i) > 0);
      return;
    }
    const QByteArray before = FileBytes(Img(name));
    const QString refusal = Img(name) + " holds no disc image: it is left as it is";
    try {
      LibburniaBackend().FreeSectors(i);
      QFAIL("no refusal");
    } catch (const TDiscClosedException& e) {
      QCOMPARE(QString(e.what()), refusal);
    }
    try {
      LibburniaBackend().Open(i, duWrite)->Erase(false, nullptr);
      QFAIL("erased");
    } catch (const TDiscEraseException& e) {
      QCOMPARE(QString(e.what()), refusal);
    }
    QCOMPARE(FileBytes(Img(name)), before);
  }

  // Guards against a file that became foreign after the list was made being erased.
  void EraseRefusesForeignFile() {
    const int i = IndexOf("turned.iso");
    QVERIFY(i >= 0);
    QFile f(Img("turned.iso"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QByteArray("a letter, not a disc\n").repeated(200));
    f.close();
    const QByteArray before = FileBytes(Img("turned.iso"));
    QString failure;
    try {
      LibburniaBackend().Open(i, duWrite)->Erase(true, nullptr);
    } catch (const TDiscException& e) {
      failure = e.what();
    }
    QVERIFY2(failure.contains(Img("turned.iso")), qPrintable(failure));
    QCOMPARE(FileBytes(Img("turned.iso")), before);
    QVERIFY(!WriteFailure(i, ImageFolder.toStdString() + "/elsewhere").isEmpty());
    QCOMPARE(FileBytes(Img("turned.iso")), before);
  }

  // Guards against burning a folder that holds the image: the first burn worked and
  // every later one failed with "File changed during the write".
  void ImageInsideTheFolder_data() {
    QTest::addColumn<QString>("image");
    QTest::addColumn<QString>("folder");
    QTest::newRow("in the folder") << "inside/img.iso" << "inside";
    QTest::newRow("through a link in the folder") << "elsewhere/img.iso" << "linking";
  }
  void ImageInsideTheFolder() {
    QFETCH(QString, image);
    QFETCH(QString, folder);
    const int i = IndexOf(image);
    for (int attempt = 0; attempt < 2; ++attempt) {
      const QString failure = WriteFailure(i, Img(folder).toStdString());
      QVERIFY2(failure.contains(Img(image)) && failure.contains("inside the folder to burn"), qPrintable(failure));
    }
    QVERIFY(!QFileInfo::exists(Img(image)));
  }
};

int main(int argc, char** argv) {
  if (const int child = RunChildWriteIfAsked(argc, argv); child >= 0) return child;
  QCoreApplication app(argc, argv);
  QTemporaryDir folder;
  ImageFolder = RealPath(folder.path());
  for (const char* sub : {"full", "inside", "elsewhere", "linking"}) QDir(ImageFolder).mkdir(sub);
  // A folder to burn that reaches the image's folder through a link.
  QFile::link(ImageFolder + "/elsewhere", ImageFolder + "/linking/to-images");
  QFile text(ImageFolder + "/foreign.txt");
  if (text.open(QIODevice::WriteOnly)) text.write("Dear diary,\n");
  text.close();
  RunTool("dd", {"if=/dev/urandom", "of=" + ImageFolder + "/random.bin", "bs=64k", "count=4"});
  RunTool("dd", {"if=/dev/zero", "of=" + ImageFolder + "/zeros.bin", "bs=64k", "count=4"});
  UseImageRecorders(ImageFolder, ImageNames);
  TWriteFaultsTest test;
  return SkippedOr(QTest::qExec(&test, argc, argv));
}

#include "tst_write_faults.moc"
