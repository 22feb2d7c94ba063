// The result sounds: the wave files the build makes, and where the program looks for
// them, beside it and, for an installed program, in the data folder.
#include <QDir>
#include <QFile>
#include <QtEndian>
#include <QtTest>

#include "desktop/shell.h"
#include "fixture.h"

namespace {

const QString BuiltSounds = QStringLiteral(PELLWYN_BUILT_SOUNDS);

struct TWave {
  QString Problem;  // empty: a sound as the program plays it
  int Rate = 0, Channels = 0, Bits = 0;
  double Seconds = 0, Peak = 0, FirstLast = 1;
};

// Reads a RIFF/WAVE file of 16-bit PCM: its format, length, loudest sample and its
// loudest first or last sample (all as parts of full scale).
TWave ReadWave(const QString& path) {
  TWave w;
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {QStringLiteral("cannot open ") + path};
  const QByteArray bytes = f.readAll();
  auto u16 = [&](qsizetype at) { return qFromLittleEndian<quint16>(bytes.constData() + at); };
  auto u32 = [&](qsizetype at) { return qFromLittleEndian<quint32>(bytes.constData() + at); };
  if (bytes.size() < 12 || bytes.left(4) != "RIFF" || bytes.mid(8, 4) != "WAVE") return {"not RIFF/WAVE"};
  if (u32(4) != quint32(bytes.size() - 8)) return {"RIFF size differs from the file's"};
  QByteArray data;
  bool format = false;
  for (qsizetype at = 12; at + 8 <= bytes.size();) {
    const QByteArray id = bytes.mid(at, 4);
    const quint32 size = u32(at + 4);
    if (at + 8 + qsizetype(size) > bytes.size()) return {"chunk " + id + " runs past the end"};
    if (id == "fmt " && size >= 16) {
      if (u16(at + 8) != 1) return {"not PCM"};
      w.Channels = u16(at + 10);
      w.Rate = int(u32(at + 12));
      w.Bits = u16(at + 22);
      if (u32(at + 16) != quint32(w.Rate * w.Channels * w.Bits / 8)) return {"inconsistent byte rate"};
      format = true;
    } else if (id == "data") {
      data = bytes.mid(at + 8, size);
    }
    at += 8 + size + (size & 1);
  }
  if (!format || data.isEmpty()) return {"no format or no data"};
  if (w.Bits != 16 || w.Channels < 1 || w.Channels > 2) return {"not 16-bit mono or stereo"};
  const qsizetype samples = data.size() / 2;
  w.Seconds = double(samples / w.Channels) / w.Rate;
  auto sample = [&](qsizetype i) { return std::abs(qFromLittleEndian<qint16>(data.constData() + 2 * i)) / 32768.0; };
  for (qsizetype i = 0; i < samples; ++i) w.Peak = std::max(w.Peak, sample(i));
  w.FirstLast = std::max(sample(0), sample(samples - 1));
  return w;
}

void Touch(const QString& path) {
  QDir().mkpath(QFileInfo(path).path());
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly));
}

std::string Bytes(const QString& s) { return QFile::encodeName(s).toStdString(); }

}  // namespace

class TResultSoundsTest : public QObject {
  Q_OBJECT

 private slots:
  void wave_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("success") << "successfully.wav";
    QTest::newRow("error") << "error.wav";
  }
  // What the build made beside the program: PCM at a usual rate, shorter than a second,
  // gentle, and fading in and out (no click at either end).
  void wave() {
    QFETCH(QString, name);
    const TWave w = ReadWave(BuiltSounds + "/" + name);
    QVERIFY2(w.Problem.isEmpty(), qPrintable(w.Problem));
    QVERIFY2(w.Rate >= 8000 && w.Rate <= 96000, qPrintable(QString::number(w.Rate)));
    QVERIFY2(w.Seconds >= 0.2 && w.Seconds < 1.0, qPrintable(QString::number(w.Seconds)));
    QVERIFY2(w.Peak > 0.05 && w.Peak <= 0.5, qPrintable(QString::number(w.Peak)));
    QVERIFY2(w.FirstLast < 0.01, qPrintable(QString::number(w.FirstLast)));
  }

  // The reader above refuses what is no sound.
  void waveReaderRefuses() {
    TFixtureTree tree;
    tree.MakeFile("bad.wav", "RIFF");
    QVERIFY(!ReadWave(QString::fromStdString(tree.Path("bad.wav"))).Problem.isEmpty());
  }

  // Found in the first folder that has it; nothing where none has it.
  void find() {
    TFixtureTree tree;
    const QString root = QString::fromStdString(tree.Root());
    Touch(root + "/bin/sound/successfully.wav");
    Touch(root + "/data/pellwyn/sound/successfully.wav");
    Touch(root + "/data/pellwyn/sound/error.wav");
    tree.MakeDir("data/pellwyn/sound/folder.wav");
    const std::vector<std::string> folders = ResultSoundFolders(Bytes(root + "/bin"), {root + "/data"});
    QCOMPARE(FindResultSound("successfully.wav", folders), Bytes(root + "/bin/sound/successfully.wav"));
    QCOMPARE(FindResultSound("error.wav", folders), Bytes(root + "/data/pellwyn/sound/error.wav"));
    QCOMPARE(FindResultSound("folder.wav", folders), std::string());
    QCOMPARE(FindResultSound("missing.wav", folders), std::string());
  }

  // The program in the build tree plays what the build made beside it.
  void buildTree() {
    const std::string program = Bytes(QFileInfo(BuiltSounds).path());
    for (const char* name : {"successfully.wav", "error.wav"})
      QCOMPARE(FindResultSound(name, ResultSoundFolders(program)), Bytes(BuiltSounds + "/" + name));
  }

  // An installed program has no sound/ beside it: it finds the sounds the install put in
  // its data folder, from its own place (PREFIX/bin) or through the desktop's data
  // folders (XDG_DATA_DIRS) when it was moved.
  void installed() {
    TFixtureTree tree;
    const QString prefix = QString::fromStdString(tree.Path("prefix"));
    const TToolResult r = RunTool(PELLWYN_CMAKE, {"--install", PELLWYN_BUILD_DIR, "--prefix", prefix});
    QVERIFY2(r.ExitCode == 0, r.Err.constData());
    QVERIFY(QFileInfo(prefix + "/bin/pellwyn").isExecutable());
    QVERIFY(!QFileInfo::exists(prefix + "/bin/sound"));
    const QString data = prefix + "/share/pellwyn/sound";
    for (const char* name : {"successfully.wav", "error.wav"}) {
      const TWave w = ReadWave(data + "/" + name);
      QVERIFY2(w.Problem.isEmpty(), qPrintable(name + (": " + w.Problem)));
    }

    const std::string bin = Bytes(prefix + "/bin");
    QCOMPARE(FindResultSound("successfully.wav", ResultSoundFolders(bin, {})), Bytes(data + "/successfully.wav"));

    tree.MakeDir("moved/bin");
    tree.MakeDir("home");
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(tree.Path("home")));
    qputenv("XDG_DATA_DIRS", QFile::encodeName(prefix + "/share"));
    const std::vector<std::string> moved = ResultSoundFolders(tree.Path("moved/bin"));
    QCOMPARE(FindResultSound("error.wav", moved), Bytes(data + "/error.wav"));
  }
};

QTEST_GUILESS_MAIN(TResultSoundsTest)
#include "tst_result_sounds.moc"
