#pragma once
// What a drop on the window may carry: one local data file (.dat in any case),
// optionally with one index file (an extension beginning with "IN").
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

struct DroppedArchive {
    QString dataFile;  // absolute
    QString indexFile; // absolute; empty when only the data file was dropped
};

// The pair a drop names, or nothing when it holds anything else: no file, a
// remote or missing file, a folder, two of a kind, or a third file.
std::optional<DroppedArchive> ArchiveOfDrop(const QList<QUrl> &urls);
