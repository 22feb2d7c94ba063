#pragma once
// What independent UDF readers make of an image: libudfread, 7-Zip, pycdlib and
// udftools' udfinfo, none of them ours.
#include <QMap>
#include <QString>

// A tree as a reader saw it: path from the root -> "D" for a folder, "SIZE MD5" for a
// file (MD5 "-" where the reader cannot read the file whole).
struct TUdfView {
  QMap<QString, QString> Entries;
  QString Error;  // empty when the reader read everything
};

TUdfView Udfread(const QString& image);
// 7-Zip as it opens the image by itself: an error unless it takes it as UDF. With
// contents, every file is extracted and hashed.
TUdfView SevenZip(const QString& image, bool contents = true);
TUdfView Pycdlib(const QString& image);
// What a reader must find for a folder burnt as the disc's root.
TUdfView SourceView(const QString& folder);
// Entries both views have with different values, and entries only one has, as text.
QString ViewDifference(const TUdfView& expected, const TUdfView& seen);

// udfinfo's key=value lines, with its whole output in "output" and its exit code in
// "exit"; startBlock >= 0 reads the volume as write-once media's readers do, from
// the last session's start.
QMap<QString, QString> UdfInfo(const QString& image, int startBlock = -1);
