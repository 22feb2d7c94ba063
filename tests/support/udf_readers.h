#pragma once
// What independent UDF readers make of an image: libudfread, 7-Zip, pycdlib and
// udftools' udfinfo and udfclient, none of them ours.
#include <QMap>
#include <QSet>
#include <QString>

// A tree as a reader saw it: path from the root -> "D" for a folder, "SIZE MD5" for a
// file (MD5 "-" where the reader cannot read the file whole).
struct TUdfView {
  QMap<QString, QString> Entries;
  QString Error;   // empty when the reader read everything
  QString Volume;  // the volume name, from the readers that tell it
  QMap<QString, QString> Attributes;  // path -> "mode owner group", from udfclient
};

TUdfView Udfread(const QString& image);
// 7-Zip as it opens the image by itself: an error unless it takes it as UDF. With
// contents, every file is extracted and hashed but those in `unread` (paths from the
// root), which it is known not to read.
TUdfView SevenZip(const QString& image, bool contents = true, const QSet<QString>& unread = {});
TUdfView Pycdlib(const QString& image);
// udfclient, NetBSD's UDF code, listing one folder (a path from the root): sizes, no
// contents; its volume is the folder it mounts the volume as. It shows a name with
// characters beyond ASCII in a form of its own.
TUdfView UdfClient(const QString& image, const QString& folder);
// What a reader must find for a folder burnt as the disc's root.
TUdfView SourceView(const QString& folder);
// Entries both views have with different values, and entries only one has, as text.
QString ViewDifference(const TUdfView& expected, const TUdfView& seen);

// udfinfo's key=value lines, with its whole output in "output" and its exit code in
// "exit"; startBlock >= 0 reads the volume as write-once media's readers do, from
// the last session's start.
QMap<QString, QString> UdfInfo(const QString& image, int startBlock = -1);
