#pragma once
// What a drop on the window may carry: one local data file (.dat in any case),
// optionally with one index file (an extension beginning with "IN").
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

struct DroppedArchive {
    QString dataFile;  // absolute
    QString indexFile; // absolute; empty when only the data file was dropped
};

// The pair a drop names, or nothing when it holds anything else: no file, a
// remote or missing file, a folder, two of a kind, or a third file.
std::optional<DroppedArchive> ArchiveOfDrop(const QList<QUrl> &urls);

// The recording a drop names: one local folder, or two or more local data
// files and nothing else (absolute names). Nothing for anything else.
std::optional<QStringList> RecordingOfDrop(const QList<QUrl> &urls);
