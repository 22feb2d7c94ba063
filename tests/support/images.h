#pragma once
// Reading written images back with xorriso, an independent reader of ours.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "disc/backend.h"

#include "fixture.h"

// What a write's outcome raised ("" for none): one copy's of a burn of copies.
QString FailureText(const std::exception_ptr& outcome);

// xorriso on an image file, going on past every problem (its exit says none of them).
TToolResult Xorriso(const QString& image, const QStringList& commands);
// The sessions xorriso finds on the image.
int Sessions(const QString& image);
bool Blank(const QString& image);
// xorriso -compare_r of a source folder (or file) with one on the image: the empty text
// when xorriso finds them equal, else what it said. A path missing on either side, or
// no image, is a difference.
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

// Media another program began: a program's command that writes a first session of
// {source} as the image file {image}, and whether that session leaves block 256 to a
// later one (7-Zip and pycdlib find a later session's UDF volume only then).
struct TForeignMaker {
  const char* Name;
  QStringList Command;
  bool At256;
};
// Writing a whole image: genisoimage in four ways, then xorriso as mkisofs.
const std::vector<TForeignMaker>& ForeignMakers();
// xorriso's own way on an image file: the session at block 32, a copy of its
// descriptors in blocks 0-31 for readers to start from.
const TForeignMaker& XorrisoGrowing();
// The first session of source on image by maker; a failure fails the test (with what
// the program said), and FOREIGN_SESSION then ends it.
bool ForeignSessionOrFail(const QString& image, const std::string& source,
                          const TForeignMaker& maker = XorrisoGrowing());
#define FOREIGN_SESSION(...)                          \
  do {                                                \
    if (!ForeignSessionOrFail(__VA_ARGS__)) return;   \
  } while (0)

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
