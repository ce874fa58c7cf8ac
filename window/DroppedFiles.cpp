/*
 * Turns dropped URLs into absolute file names the window can open. Both functions judge the drop
 * as a whole, so one unsuitable item gives nullopt and never a partial result. A lone data file
 * belongs to ArchiveOfDrop, two or more to RecordingOfDrop.
 */
#include "window/DroppedFiles.h"

#include "core/IndexSibling.h"

#include <QFileInfo>

std::optional<DroppedArchive> ArchiveOfDrop(const QList<QUrl> &urls)
{
    if (urls.isEmpty() || urls.size() > 2)
        return std::nullopt;
    DroppedArchive pair;
    for (const QUrl &url : urls) {
        if (!url.isLocalFile())
            return std::nullopt;
        const QFileInfo file(url.toLocalFile());
        if (!file.isFile())
            return std::nullopt;
        // A filled slot means two of a kind: for a.dat and b.dat the second finds dataFile taken.
        QString &slot = HasIndexExtension(file.fileName()) ? pair.indexFile : pair.dataFile;
        if (!slot.isEmpty())
            return std::nullopt;
        if (&slot == &pair.dataFile && file.suffix().compare(QLatin1String("dat"), Qt::CaseInsensitive) != 0)
            return std::nullopt;
        slot = file.absoluteFilePath();
    }
    if (pair.dataFile.isEmpty())
        return std::nullopt;
    return pair;
}

std::optional<QStringList> RecordingOfDrop(const QList<QUrl> &urls)
{
    QStringList names;
    for (const QUrl &url : urls) {
        if (!url.isLocalFile())
            return std::nullopt;
        const QFileInfo file(url.toLocalFile());
        const bool dataFile =
            file.isFile() && file.suffix().compare(QLatin1String("dat"), Qt::CaseInsensitive) == 0;
        if (!dataFile && !(file.isDir() && urls.size() == 1))
            return std::nullopt;
        names << file.absoluteFilePath();
    }
    // A single name passes only as a folder; an empty list skips the loop and ends here.
    if (names.isEmpty() || (names.size() == 1 && !QFileInfo(names.front()).isDir()))
        return std::nullopt;
    return names;
}
