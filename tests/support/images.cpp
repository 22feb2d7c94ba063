/*
 * Checks written images with xorriso, which reads them independently of the code under test. It
 * also drives the real libburnia backend for writes, and builds first sessions with other image
 * makers. Sessions, Blank and TreeDifference parse xorriso's text output. The ...OrFail helpers
 * record a test failure through QTest::qFail and return false, so their macros can end the calling
 * test. UseImageRecorders and RealPath prepare the environment variable from which the backend
 * takes its image-file recorders.
 */
#include "images.h"

#include "disc/burnia/backend.h"

#include <cstdlib>

#include <QFile>
#include <QFileInfo>
#include <QtTest>

TToolResult Xorriso(const QString& image, const QStringList& commands) {
  // The given commands run after the image has been set as xorriso's input device.
  return RunTool("xorriso", QStringList{"-abort_on", "NEVER", "-return_with", "SORRY", "0", "-indev",
                                        "stdio:" + image} + commands);
}

QString FailureText(const std::exception_ptr& outcome) {
  // A null exception pointer gives the empty text.
  if (!outcome) return QString();
  try {
    std::rethrow_exception(outcome);
  } catch (const std::exception& e) {
    return QString::fromLocal8Bit(e.what());
  } catch (...) {
  }
  // Reached only when the rethrown object is not a std::exception.
  return "an exception that is no std::exception";
}

// Counts each "ISO session  :" line of the table of contents as one session.
int Sessions(const QString& image) { return int(Xorriso(image, {"-toc"}).Out.count("ISO session  :")); }

bool Blank(const QString& image) { return Xorriso(image, {"-toc"}).Out.contains("Media status : is blank"); }

QByteArray TreeDifference(const QString& image, const QString& source, const QString& onDisc) {
  if (!QFileInfo(image).isFile()) return "no image file " + image.toUtf8();
  // Equal only on xorriso's own verdict: a path missing on either side ends the comparison
  // with "Comparison failed due to error." and a FAILURE event, which exits 32 here.
  const TToolResult r = RunTool("xorriso", {"-abort_on", "NEVER", "-return_with", "SORRY", "32", "-indev",
                                            "stdio:" + image, "-compare_r", source, onDisc});
  // The verdict is the last line of the trimmed stdout.
  const QByteArray verdict = r.Out.trimmed().split('\n').last();
  // All of these must hold: an exit of 0, the exact match line last, and neither difference nor
  // failure text anywhere in the output.
  if (r.ExitCode == 0 && verdict == "Both file objects match as far as expectable." &&
      !r.Out.contains("Differences detected") && !r.Out.contains("Comparison failed"))
    return QByteArray();
  return "xorriso -compare_r " + source.toUtf8() + " " + onDisc.toUtf8() + " (exit " +
         QByteArray::number(r.ExitCode) + "):\n" + r.Out + r.Err;
}

QByteArray FileBytes(const QString& path) {
  QFile f(path);
  // An unreadable file gives empty bytes, the same result as an empty file.
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

int Sessions(const std::string& image) { return Sessions(QString::fromStdString(image)); }

bool SameTree(const std::string& image, const std::string& source) {
  return TreeDifference(QString::fromStdString(image), QString::fromStdString(source)).isEmpty();
}

std::string FileText(const std::string& path) {
  QFile f(QString::fromStdString(path));
  // Answers "<missing>" so that an unreadable file differs from an empty one.
  return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : "<missing>";
}

int RecorderIndexOf(const QString& path) {
  TDiscBackend& b = LibburniaBackend();
  // Compares each recorder's address with the path exactly as given, and answers the first match.
  for (int i = 0; i < b.RecorderCount(); ++i)
    if (b.RecorderAddress(i) == path.toStdString()) return i;
  return -1;
}

QString WriteFailure(int index, const std::string& source, const std::function<bool(const TWriteProgress&)>& hook,
                     const std::string& volume) {
  try {
    TImageRequest request;
    request.SourceTree = source;
    request.VolumeName = volume;
    // A null hook never asks to cancel.
    LibburniaBackend().Open(index, duWrite)->Write(request,
                                                   [&](const TWriteProgress& p) { return hook ? hook(p) : false; });
  } catch (const TDiscException& e) {
    return QString::fromLocal8Bit(e.what());
  }
  return QString();
}

bool WriteImageOrFail(const QString& image, const std::string& source, const std::string& volume) {
  const QString failure = WriteFailure(RecorderIndexOf(image), source, nullptr, volume);
  // The failure is recorded against this file. The caller must still return, which WRITE_IMAGE
  // does.
  if (!failure.isEmpty()) QTest::qFail(qPrintable("write failed: " + failure), __FILE__, __LINE__);
  return failure.isEmpty();
}

const std::vector<TForeignMaker>& ForeignMakers() {
  // Only the "genisoimage -R -J -udf" maker has At256 set.
  static const std::vector<TForeignMaker> makers = {
      {"genisoimage", {"genisoimage", "-quiet", "-o", "{image}", "{source}"}, false},
      {"genisoimage -R", {"genisoimage", "-quiet", "-R", "-o", "{image}", "{source}"}, false},
      {"genisoimage -J", {"genisoimage", "-quiet", "-J", "-o", "{image}", "{source}"}, false},
      {"genisoimage -R -J -udf", {"genisoimage", "-quiet", "-R", "-J", "-udf", "-o", "{image}", "{source}"}, true},
      {"xorriso -as mkisofs", {"xorriso", "-as", "mkisofs", "-quiet", "-o", "{image}", "{source}"}, false},
  };
  return makers;
}

const TForeignMaker& XorrisoGrowing() {
  static const TForeignMaker maker = {
      "xorriso", {"xorriso", "-outdev", "stdio:{image}", "-map", "{source}", "/", "-commit"}, false};
  return maker;
}

bool ForeignSessionOrFail(const QString& image, const std::string& source, const TForeignMaker& maker) {
  QStringList command = maker.Command;
  // Every argument has both placeholders replaced. For example, "stdio:{image}" becomes "stdio:"
  // followed by the image path.
  command.replaceInStrings("{image}", image).replaceInStrings("{source}", QString::fromStdString(source));
  const TToolResult r = RunTool(command[0], command.mid(1));
  if (r.ExitCode != 0)
    QTest::qFail(qPrintable(QString(maker.Name) + " failed: " + QString::fromLocal8Bit(r.Out + r.Err)), __FILE__,
                 __LINE__);
  return r.ExitCode == 0;
}

void ExpectSame(const QString& image, const QString& source, const QString& onDisc) {
  const QByteArray difference = TreeDifference(image, source, onDisc);
  QVERIFY2(difference.isEmpty(), difference.constData());
}

QString RealPath(const QString& folder) {
  // realpath with a null buffer allocates its result, which is freed below. A path that cannot be
  // resolved, such as a missing folder, is kept as given.
  char* real = ::realpath(folder.toLocal8Bit().constData(), nullptr);
  const QString path = real ? QString::fromLocal8Bit(real) : folder;
  std::free(real);
  return path;
}

void UseImageRecorders(const QString& folder, const QStringList& names) {
  QStringList entries;
  for (const QString& name : names) entries << folder + "/" + name;
  // Entries are joined with ':'. For example, folder "/t" with names "a.iso@dvd" and "b.iso@dvd"
  // gives "/t/a.iso@dvd:/t/b.iso@dvd".
  qputenv("PELLWYN_IMAGE_RECORDERS", entries.join(':').toLocal8Bit());
}
