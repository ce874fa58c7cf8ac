/*
 * Sorts dropped URLs into a data slot and an index slot by extension, and refuses the whole drop
 * at the first entry that does not fit.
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
        QString &slot = HasIndexExtension(file.fileName()) ? pair.indexFile : pair.dataFile;
        if (!slot.isEmpty())
            return std::nullopt;
        // Anything without an index extension lands in the data slot: a.dat passes here, b.txt is
        // refused.
        if (&slot == &pair.dataFile && file.suffix().compare(QLatin1String("dat"), Qt::CaseInsensitive) != 0)
            return std::nullopt;
        slot = file.absoluteFilePath();
    }
    // Reached with an index file dropped alone.
    if (pair.dataFile.isEmpty())
        return std::nullopt;
    return pair;
}
