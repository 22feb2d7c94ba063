#include "images.h"

#include <QFile>

TToolResult Xorriso(const QString& image, const QStringList& commands) {
  return RunTool("xorriso", QStringList{"-abort_on", "NEVER", "-return_with", "SORRY", "0", "-indev",
                                        "stdio:" + image} + commands);
}

int Sessions(const QString& image) { return int(Xorriso(image, {"-toc"}).Out.count("ISO session  :")); }

bool Blank(const QString& image) { return Xorriso(image, {"-toc"}).Out.contains("Media status : is blank"); }

QByteArray TreeDifference(const QString& image, const QString& source, const QString& onDisc) {
  const TToolResult r = Xorriso(image, {"-compare_r", source, onDisc});
  if (r.ExitCode == 0 && !r.Out.contains("Differences detected")) return QByteArray();
  return r.Out + r.Err + (r.Out.isEmpty() && r.Err.isEmpty() ? "xorriso failed" : "");
}

QByteArray FileBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

int Sessions(const std::string& image) { return Sessions(QString::fromStdString(image)); }

bool SameTree(const std::string& image, const std::string& source) {
  return TreeDifference(QString::fromStdString(image), QString::fromStdString(source)).isEmpty();
}

std::string FileText(const std::string& path) {
  QFile f(QString::fromStdString(path));
  return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : "<missing>";
}
