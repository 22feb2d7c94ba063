#pragma once
// The virtual recorder's files as a test program started on it sees them (see
// vdrive_restart.h): the medium in the drive, its command trace, and xorriso's view of
// it under the same preload.
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <QtTest>

#include "fixture.h"

// A file of this process's drive: state, image, trace and control side by side.
inline QString DrivePath(const QString& name) { return qEnvironmentVariable("PELLWYN_VDRIVE_DIR") + "/" + name; }

// A fresh medium of the named kind in the drive, with an empty trace and these faults
// and timings for every command from now on (the drive reads its control file on each).
inline void InsertMedium(const QString& medium, const QString& control) {
  QFile file(DrivePath("control"));
  QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(control.toLocal8Bit());
  file.close();
  QFile::remove(DrivePath("state"));
  QFile::remove(DrivePath("trace"));
  qputenv("VDRIVE_PROFILE", medium.toLocal8Bit());
}

// The commands the drive was sent since the medium went in, one line each.
inline QStringList Trace() {
  QFile f(DrivePath("trace"));
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QString::fromLatin1(f.readAll()).split('\n', Qt::SkipEmptyParts);
}

// xorriso under the same preload, on the same drive: all it printed.
inline QString Xorriso(const QStringList& arguments) {
  const TToolResult r = RunTool("xorriso", arguments, 180000);
  return QString::fromLocal8Bit(r.Out + r.Err);
}

// From xorriso's -toc: the number of sessions, and the medium's status ("is blank", ...).
inline int TocSessions(const QString& toc) {
  return int(toc.count(QRegularExpression("^ISO session  :", QRegularExpression::MultilineOption)));
}

inline QString TocMediaStatus(const QString& toc) {
  const auto m = QRegularExpression("^Media status : (.*)$", QRegularExpression::MultilineOption).match(toc);
  return m.hasMatch() ? m.captured(1).trimmed() : QString();
}
