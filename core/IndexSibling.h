#pragma once
// Finding an archive's index file next to its data file.
#include <QFileInfo>
#include <QString>
#include <QStringList>

// True when the file name's extension begins with "IN", in any case (.IND, .ind, .IN1).
bool HasIndexExtension(const QString &fileName);

// The regular file beside dataFile with the same base name and an index
// extension. An exact ".IND" wins, then one ".ind" in another case, then a
// single other candidate. Returns an empty string when there is none, or when
// several candidates leave the choice open (the user is then asked).
QString FindIndexSibling(const QString &dataFile);

// The candidates that leave the choice open: empty when FindIndexSibling finds
// one, or when there is none at all.
QStringList AmbiguousIndexSiblings(const QString &dataFile);

// The same for a data file whose folder is listed already: entries holds the
// folder's files (or a part of them that holds every one of dataFile's base name).
QString FindIndexSiblingAmong(const QString &dataFile, const QFileInfoList &entries);
QStringList AmbiguousIndexSiblingsAmong(const QString &dataFile, const QFileInfoList &entries);
