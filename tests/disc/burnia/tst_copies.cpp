// One folder written to several recorders at once (TDiscBackend::WriteCopies) through
// libburn's image recorders, each copy read back by xorriso.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "disc/backend.h"
#include "disc/burnia/backend.h"
#include "fixture.h"
#include "images.h"

namespace {

// A file of the image's newest session, as xorriso extracts it.
QString ExtractedText(const QString& image, const QString& path) {
  QTemporaryDir out;
  const QString target = out.path() + "/extracted";
  Xorriso(image, {"-osirrox", "on", "-extract", path, target});
  QFile f(target);
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : "<missing>";
}

}  // namespace

class TCopiesTest : public QObject {
  Q_OBJECT

 private slots:
  // The backend reads its image recorders once: every row picks among these, each
  // image removed (a blank medium) before the row.
  void initTestCase() {
    QVERIFY(QFileInfo::exists("/usr/bin/xorriso"));
    QVERIFY(FDir.isValid());
    UseImageRecorders(FDir.path(), QStringList{"a.iso@dvd", "b.iso@dvd", "c.iso@dvd", "small.iso@4M"});
  }
  void init() {
    for (const char* name : {"a.iso", "b.iso", "c.iso", "small.iso"}) QFile::remove(Image(name));
  }

  // Guards against copies that differ from their source or from each other (the
  // fan-out handing a drive bytes another drive took, or a ring wrapping over what the
  // slowest had not taken), against one copy's failure ending the others, and against
  // a medium with an earlier session of its own being given another medium's tree.
  void CopiesOfOneFolder_data() {
    QTest::addColumn<QStringList>("recorders");  // among those of initTestCase
    QTest::addColumn<QStringList>("earlier");    // per recorder: "" blank, else a file the medium holds first
    QTest::addColumn<QStringList>("expected");   // per recorder: "" the copy goes well, else its failure's start
    QTest::newRow("two blank") << QStringList{"a.iso", "b.iso"} << QStringList{"", ""}
                               << QStringList{"", ""};
    QTest::newRow("three, one too small")
        << QStringList{"a.iso", "small.iso", "c.iso"} << QStringList{"", "", ""}
        << QStringList{"", "The image needs", ""};
    QTest::newRow("one holds a session of its own")
        << QStringList{"a.iso", "b.iso", "c.iso"} << QStringList{"", "old.txt", ""}
        << QStringList{"", "", ""};
    QTest::newRow("two hold the same earlier session")
        << QStringList{"a.iso", "b.iso"} << QStringList{"same", "same"} << QStringList{"", ""};
  }
  void CopiesOfOneFolder() {
    QFETCH(QStringList, recorders);
    QFETCH(QStringList, earlier);
    QFETCH(QStringList, expected);
    // Larger than the fan-out's ring, so that it wraps several times.
    TFixtureTree source;
    source.MakeSizedFile("big.bin", 80 << 20, 7);
    source.MakeSizedFile("folder/small.bin", 12345, 3);
    source.MakeFile("folder/text.txt", "copies");
    std::vector<QString> images;
    for (const QString& r : recorders) images.push_back(Image(r));
    // An earlier session: "same" is one image copied to each, as copies burnt together are.
    TFixtureTree old;
    old.MakeFile("old.txt", "earlier");
    QString same;
    for (size_t i = 0; i < images.size(); ++i) {
      if (earlier[int(i)].isEmpty()) continue;
      if (earlier[int(i)] == "same") {
        if (same.isEmpty()) {
          same = images[i];
          if (!WriteImageOrFail(same, old.Root(), "OLD")) return;
        } else {
          QVERIFY(QFile::copy(same, images[i]));
        }
      } else if (!WriteImageOrFail(images[i], old.Root(), "OLD")) {
        return;
      }
    }
    std::vector<std::unique_ptr<TDriveSession>> sessions;
    std::vector<TDriveSession*> raw;
    for (const QString& image : images) {
      sessions.push_back(LibburniaBackend().Open(RecorderIndexOf(image), duWrite));
      raw.push_back(sessions.back().get());
    }
    TImageRequest request;
    request.SourceTree = source.Root();
    request.VolumeName = "COPIES";
    std::vector<int> events(images.size());
    const std::vector<std::exception_ptr> outcomes =
        LibburniaBackend().WriteCopies(raw, request, [&](size_t copy, const TWriteProgress&) {
          ++events.at(copy);
          return false;
        });
    sessions.clear();
    QCOMPARE(outcomes.size(), images.size());
    for (size_t i = 0; i < images.size(); ++i) {
      const QString failure = FailureText(outcomes[i]);
      const QString want = expected[int(i)];
      QVERIFY2(want.isEmpty() ? failure.isEmpty() : failure.startsWith(want),
               qPrintable(images[i] + ": " + failure));
      if (!want.isEmpty()) continue;
      QVERIFY2(events[i] > 0, qPrintable(images[i]));
      const TToolResult r = Xorriso(images[i], {"-compare_r", QString::fromStdString(source.Root()) + "/big.bin",
                                                "/big.bin", "-compare_r",
                                                QString::fromStdString(source.Root()) + "/folder", "/folder"});
      const QString out = QString::fromLocal8Bit(r.Out + r.Err);
      QVERIFY2(!out.contains("Differences detected") && out.count("match as far as expectable") >= 2,
               qPrintable(images[i] + ": " + out));
      const int sessionsWanted = earlier[int(i)].isEmpty() ? 1 : 2;
      QCOMPARE(Sessions(images[i]), sessionsWanted);
      // What the medium held before stays, beside the new files.
      // What the medium held before stays beside the new files; a medium that held
      // nothing is not given another's.
      QCOMPARE(ExtractedText(images[i], "/old.txt"), QString(earlier[int(i)].isEmpty() ? "<missing>" : "earlier"));
    }
  }

  // Guards against a cancel reaching one copy only: every copy ends, and no image file
  // shows a session.
  void CancelEndsEveryCopy() {
    TFixtureTree source;
    source.MakeSizedFile("big.bin", 200 << 20, 5);
    std::vector<std::unique_ptr<TDriveSession>> sessions;
    std::vector<TDriveSession*> raw;
    for (const char* name : {"a.iso", "b.iso"}) {
      sessions.push_back(LibburniaBackend().Open(RecorderIndexOf(Image(name)), duWrite));
      raw.push_back(sessions.back().get());
    }
    TImageRequest request;
    request.SourceTree = source.Root();
    const std::vector<std::exception_ptr> outcomes =
        LibburniaBackend().WriteCopies(raw, request, [&](size_t copy, const TWriteProgress& p) {
          return copy == 1 && p.CurrentAction == waWritingData;
        });
    sessions.clear();
    for (size_t i = 0; i < outcomes.size(); ++i) QCOMPARE(FailureText(outcomes[i]), QString("Write cancelled"));
    for (const char* name : {"a.iso", "b.iso"}) {
      const QString image = Image(name);
      QVERIFY2(!QFileInfo(image).exists() || QFileInfo(image).size() == 0 || Sessions(image) == 0, qPrintable(image));
    }
  }

  // Guards against an image file's copies that are not the image block for block, and
  // against one medium that cannot take it ending the others.
  void CopiesOfAnImageFile() {
    TFixtureTree source;
    source.MakeSizedFile("data.bin", 9 << 20, 11);
    QTemporaryDir out;
    const QString iso = out.path() + "/source.iso";
    const TToolResult made = RunTool(
        "xorriso", {"-as", "mkisofs", "-quiet", "-o", iso, QString::fromStdString(source.Root())});
    QVERIFY2(made.ExitCode == 0, made.Err.constData());
    std::vector<std::unique_ptr<TDriveSession>> sessions;
    std::vector<TDriveSession*> raw;
    for (const char* name : {"a.iso", "small.iso", "c.iso"}) {
      sessions.push_back(LibburniaBackend().Open(RecorderIndexOf(Image(name)), duWrite));
      raw.push_back(sessions.back().get());
    }
    TImageFileRequest request;
    request.ImagePath = iso.toStdString();
    const std::vector<std::exception_ptr> outcomes = LibburniaBackend().WriteImageFileCopies(raw, request, nullptr);
    sessions.clear();
    QVERIFY2(FailureText(outcomes[1]).startsWith("The image needs"), qPrintable(FailureText(outcomes[1])));
    QFile want(iso);
    QVERIFY(want.open(QIODevice::ReadOnly));
    const QByteArray wanted = want.readAll();
    for (size_t i : {size_t(0), size_t(2)}) {
      QCOMPARE(FailureText(outcomes[i]), QString());
      QFile got(Image(i == 0 ? "a.iso" : "c.iso"));
      QVERIFY(got.open(QIODevice::ReadOnly));
      QVERIFY2(got.readAll() == wanted, qPrintable(got.fileName()));
    }
  }

 private:
  QString Image(const QString& name) const { return RealPath(FDir.path()) + "/" + name; }

  QTemporaryDir FDir;
};

QTEST_GUILESS_MAIN(TCopiesTest)
#include "tst_copies.moc"
