#pragma once
// Reading written images back with xorriso, an independent reader of ours.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <string>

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

// The same for tests that keep paths as bytes.
int Sessions(const std::string& image);
bool SameTree(const std::string& image, const std::string& source);  // no difference at the root
std::string FileText(const std::string& path);                       // "<missing>" when it cannot be read
