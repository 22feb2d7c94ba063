/*
 * Runs independent UDF readers as child processes and turns their text into TUdfView maps of path
 * to "D" or "SIZE MD5". SourceView builds the same map from a folder on disk, so ViewDifference
 * can set what a reader should find against what it found. Run merges stderr into stdout, so error
 * lines reach ParseLines, and it can feed commands on stdin for udfclient. Md5OfOutput hashes
 * extracted file data as it streams. Every child runs in a UTF-8 locale, so names compare with
 * Qt's strings byte for byte.
 */
#include "udf_readers.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

namespace {

// Names pass between the readers and us as UTF-8, whatever the caller's locale.
void UseUtf8(QProcess& p) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // LC_ALL overrides any LANG or LC_* the caller set; PYTHONIOENCODING covers the pycdlib script's
  // stdout.
  env.insert("LC_ALL", "C.UTF-8");
  env.insert("PYTHONIOENCODING", "utf-8");
  p.setProcessEnvironment(env);
}

// Runs a program and hashes its standard output as it comes (files of gigabytes).
QByteArray Md5OfOutput(const QString& program, const QStringList& arguments, bool* ok) {
  QProcess p;
  UseUtf8(p);
  p.start(program, arguments, QIODevice::ReadOnly);
  QCryptographicHash md5(QCryptographicHash::Md5);
  // A program that does not start within 30 seconds gives ok false and an empty digest.
  if (!p.waitForStarted(30000)) {
    *ok = false;
    return {};
  }
  // The one-second wait makes the loop check the state again even when no output comes; only
  // stdout is hashed, stderr stays out of the digest.
  while (p.state() != QProcess::NotRunning || p.bytesAvailable() > 0) {
    if (p.bytesAvailable() == 0) p.waitForReadyRead(1000);
    md5.addData(p.readAllStandardOutput());
  }
  // Catches output that arrived between the last check and the process ending.
  md5.addData(p.readAllStandardOutput());
  *ok = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
  return md5.result().toHex();
}

QString Run(const QString& program, const QStringList& arguments, int* exitCode = nullptr,
            const QByteArray& input = {}) {
  QProcess p;
  UseUtf8(p);
  // Merged, so tracebacks and error text from stderr are in what ParseLines and the udfclient
  // checks read.
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(program, arguments);
  p.write(input);
  // Closing stdin sends end of file, so udfclient ends after the commands it was given.
  p.closeWriteChannel();
  p.waitForFinished(30 * 60 * 1000);
  // A crash reports -1 rather than whatever exit code Qt holds.
  if (exitCode) *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  return QString::fromUtf8(p.readAll());
}

// "D path" and "F path size md5" lines, as our reader programs print them.
TUdfView ParseLines(const QString& output, int exitCode) {
  TUdfView v;
  for (const QString& line : output.split('\n', Qt::SkipEmptyParts)) {
    if (line.startsWith("V ")) {
      v.Volume = line.mid(2);
    } else if (line.startsWith("D ")) {
      v.Entries[line.mid(2)] = "D";
    } else if (line.startsWith("F ")) {
      // The path may hold spaces, so size and MD5 are found from the right: in "F /a b.txt 6 abc",
      // md5 is the last space, size the one before it, and the path is mid(2, size - 2) = "/a
      // b.txt".
      const int md5 = line.lastIndexOf(' ');
      const int size = line.lastIndexOf(' ', md5 - 1);
      v.Entries[line.mid(2, size - 2)] = line.mid(size + 1);
    } else if (line.startsWith("ERROR") || line.startsWith("Traceback") || line.contains("Error")) {
      v.Error += line + "\n";
    }
  }
  // A failing exit with no recognised error line still counts as an error, with the start of the
  // output.
  if (exitCode != 0 && v.Error.isEmpty()) v.Error = "exit " + QString::number(exitCode) + ": " + output.left(2000);
  return v;
}

// udfclient's last "ls": mode, owner, group, size, two spaces and the name.
QList<QRegularExpressionMatch> UdfClientListing(const QString& output) {
  // Ten mode characters starting with d or -, owner and group possibly negative, the size, exactly
  // two spaces, then the name.
  static const QRegularExpression entry("^([d-]\\S{9})\\s+(-?\\d+)\\s+(-?\\d+)\\s+(\\d+)  (.+)$",
                                        QRegularExpression::MultilineOption);
  QList<QRegularExpressionMatch> entries;
  // Only the last listing counts, and "." and ".." are dropped.
  for (auto it = entry.globalMatch(output.mid(output.lastIndexOf("Directory listing of"))); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    if (m.captured(5) != "." && m.captured(5) != "..") entries << m;
  }
  return entries;
}

}  // namespace

TUdfView Udfread(const QString& image) {
  int exitCode = 0;
  const QString out = Run(PELLWYN_UDFREAD_DUMP, {image}, &exitCode);
  return ParseLines(out, exitCode);
}

TUdfView Pycdlib(const QString& image) {
  int exitCode = 0;
  const QString out = Run("/usr/bin/python3", {PELLWYN_PYCDLIB_UDF, image}, &exitCode);
  return ParseLines(out, exitCode);
}

TUdfView UdfClient(const QString& image, const QString& folder) {
  TUdfView v;
  int exitCode = 0;
  // It mounts every volume as a folder of its root: there must be one, ours.
  const QString top = Run("udfclient", {"-b", "2048", image}, &exitCode, "ls\nquit\n");
  const QList<QRegularExpressionMatch> volumes = UdfClientListing(top);
  // The root listing must hold exactly one entry, the mounted volume.
  if (exitCode != 0 || volumes.size() != 1) {
    v.Error = "udfclient finds no single volume: " + top.left(3000);
    return v;
  }
  v.Volume = volumes.first().captured(5);
  // The root of the volume is "/VOLUME/"; a subfolder is "/VOLUME/sub".
  const QString at = "/" + v.Volume + (folder == "/" ? "/" : folder);
  const QString out = Run("udfclient", {"-b", "2048", image}, &exitCode,
                          QString("cd \"%1\"\nls\nquit\n").arg(at).toUtf8());
  // udfclient echoes its working directory with this spacing; without that exact line the cd did
  // not reach the folder.
  if (exitCode != 0 || !out.contains("UDF working directory is     " + at + "\n")) {
    v.Error = "udfclient cannot list " + folder + ": " + out.left(3000);
    return v;
  }
  for (const QRegularExpressionMatch& m : UdfClientListing(out)) {
    const QString path = (folder == "/" ? "" : folder) + "/" + m.captured(5);
    // Files get "SIZE -": udfclient gives no contents, and ViewDifference accepts "-" against any
    // MD5 of the same size.
    v.Entries[path] = m.captured(1).startsWith('d') ? "D" : m.captured(4) + " -";
    v.Attributes[path] = m.captured(1) + " " + m.captured(2) + " " + m.captured(3);
  }
  return v;
}

TUdfView SevenZip(const QString& image, bool contents, const QSet<QString>& unread) {
  TUdfView v;
  int exitCode = 0;
  const QString out = Run("7z", {"l", "-slt", image}, &exitCode);
  // Other archive types mean 7-Zip took the image as something else, such as ISO 9660.
  if (exitCode != 0 || !out.contains("\nType = Udf\n")) {
    v.Error = "7-Zip does not open it as UDF: " + out.left(3000);
    return v;
  }
  // Entries follow the dashed line, one block of "Key = value" lines each.
  const QStringList blocks = out.mid(out.indexOf("\n----------\n") + 12).split("\n\n", Qt::SkipEmptyParts);
  for (const QString& block : blocks) {
    QMap<QString, QString> f;
    for (const QString& line : block.split('\n')) {
      const int eq = line.indexOf(" = ");
      if (eq > 0) f[line.left(eq)] = line.mid(eq + 3);
    }
    // Blocks without a Path, such as the archive's own header, are not entries.
    if (!f.contains("Path")) continue;
    const QString path = "/" + f["Path"];
    if (f["Folder"] == "+") {
      v.Entries[path] = "D";
      continue;
    }
    QString digest = "-";
    // Files in unread keep the "-" digest and so are checked by size only.
    if (contents && !unread.contains(path)) {
      bool ok = false;
      digest = QString::fromLatin1(Md5OfOutput("7z", {"x", "-so", image, f["Path"]}, &ok));
      if (!ok) v.Error += "cannot extract " + path + "\n";
    }
    v.Entries[path] = f["Size"] + " " + digest;
  }
  return v;
}

TUdfView SourceView(const QString& folder) {
  TUdfView v;
  // An absolute root makes rel start with "/": root "/tmp/x/src" and "/tmp/x/src/sub/b.txt" give
  // "/sub/b.txt".
  const QString root = QDir(folder).absolutePath();
  QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    const QString rel = path.mid(root.size());
    if (it.fileInfo().isDir()) {
      v.Entries[rel] = "D";
      continue;
    }
    QFile f(path);
    QCryptographicHash md5(QCryptographicHash::Md5);
    // An unreadable file still gets an entry, with the hash of whatever was read, and an error
    // line.
    if (!f.open(QIODevice::ReadOnly) || !md5.addData(&f)) v.Error += "cannot read " + path + "\n";
    v.Entries[rel] = QString::number(it.fileInfo().size()) + " " + QString::fromLatin1(md5.result().toHex());
  }
  return v;
}

QString ViewDifference(const TUdfView& expected, const TUdfView& seen) {
  // The reader's own errors come first, so any of them makes the difference non-empty.
  QString d = seen.Error;
  for (auto it = expected.Entries.begin(); it != expected.Entries.end(); ++it) {
    if (!seen.Entries.contains(it.key()))
      d += "missing " + it.key() + "\n";
    else if (seen.Entries[it.key()] != it.value() &&
             !(seen.Entries[it.key()].endsWith(" -") &&
               seen.Entries[it.key()].section(' ', 0, 0) == it.value().section(' ', 0, 0)))
      d += it.key() + ": " + seen.Entries[it.key()] + " instead of " + it.value() + "\n";
  }
  // Second pass: entries only the reader found.
  for (auto it = seen.Entries.begin(); it != seen.Entries.end(); ++it)
    if (!expected.Entries.contains(it.key())) d += "unexpected " + it.key() + "\n";
  return d;
}

QMap<QString, QString> UdfInfo(const QString& image, int startBlock) {
  QStringList arguments;
  // Without a start block udfinfo chooses where to read itself.
  if (startBlock >= 0) arguments << "--startblock=" + QString::number(startBlock);
  arguments << image;
  int exitCode = 0;
  const QString out = Run("udfinfo", arguments, &exitCode);
  QMap<QString, QString> fields;
  for (const QString& line : out.split('\n')) {
    const int eq = line.indexOf('=');
    // Only a key with no space before "=" is taken, so "a = b" and prose lines are skipped.
    if (eq > 0 && !line.left(eq).contains(' ')) fields[line.left(eq)] = line.mid(eq + 1);
  }
  // Set last, so they replace any udfinfo keys of the same name.
  fields["output"] = out;
  fields["exit"] = QString::number(exitCode);
  return fields;
}
