#pragma once
// Reading written images back with xorriso, an independent reader of ours.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <string>

#include "disc/backend.h"

#include "fixture.h"

// xorriso on an image file; SORRY and worse give a non-zero exit.
TToolResult Xorriso(const QString& image, const QStringList& commands);
// The sessions xorriso finds on the image.
int Sessions(const QString& image);
bool Blank(const QString& image);
// xorriso -compare_r of a source folder with a folder on the image: the empty text
// when they are equal, else what xorriso said.
QByteArray TreeDifference(const QString& image, const QString& source, const QString& onDisc = "/");
// The whole file ("" when it cannot be read).
QByteArray FileBytes(const QString& path);

// On the real backend: the recorder whose image file is path (-1: none); a write of
// source to recorder index, answering the failure's text ("" when it went well); and
// xorriso's verdict that the image's folder onDisc equals source.
int RecorderIndexOf(const QString& path);
QString WriteFailure(int index, const std::string& source,
                     const std::function<bool(const TWriteProgress&)>& hook = nullptr, const std::string& volume = "");
void ExpectSame(const QString& image, const QString& source, const QString& onDisc = "/");
// A write onto the image recorder of image that the test needs: a failure fails the
// test (WRITE_IMAGE then ends it).
bool WriteImageOrFail(const QString& image, const std::string& source, const std::string& volume = "");
#define WRITE_IMAGE(...)                          \
  do {                                            \
    if (!WriteImageOrFail(__VA_ARGS__)) return;   \
  } while (0)
// A session written by xorriso, another program, from source (its exit status).
int XorrisoSession(const QString& image, const QString& source);

// The real path of a folder (the backend names recorders by real paths), and
// PELLWYN_IMAGE_RECORDERS set to folder/name for each name ("x.iso@dvd").
QString RealPath(const QString& folder);
void UseImageRecorders(const QString& folder, const QStringList& names);
template <size_t N>
void UseImageRecorders(const QString& folder, const char* const (&names)[N]) {
  QStringList list;
  for (const char* name : names) list << QString::fromUtf8(name);
  UseImageRecorders(folder, list);
}

// The same for tests that keep paths as bytes.
int Sessions(const std::string& image);
bool SameTree(const std::string& image, const std::string& source);  // no difference at the root
std::string FileText(const std::string& path);                       // "<missing>" when it cannot be read
