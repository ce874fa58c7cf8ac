/*
 * Opens a list of names as one archive, whether it comes to one pair or many. The constructor
 * finds the pairs, opens each, reads its first good stamp, then sorts them and takes ownership in
 * that order. A pair that cannot be opened is noted in leftOut_ and the rest go on; only when none
 * is left does it throw. Archive then returns whichever of the two archive objects was built.
 */
#include "export/OpenedRecording.h"

#include "archive/ArchiveError.h"
#include "export/ExportEngine.h"

#include <QFile>

namespace {

std::unique_ptr<archive::ArchiveFile> OpenNamed(const QString &name)
{
    return std::make_unique<archive::ArchiveFile>(
        archive::OpenArchiveFile(QFile::encodeName(name).toStdString()));
}

} // namespace

OpenedRecording::OpenedRecording(const QStringList &names)
{
    RecordingFiles found = PairsOfFiles(names);
    leftOut_ = std::move(found.leftOut);
    struct Opened {
        std::unique_ptr<archive::ArchiveFile> data, index;
        RecordingPair names;
    };
    std::vector<Opened> opened;
    std::vector<std::optional<std::int64_t>> firstStamps;
    QStringList dataNames;
    for (const RecordingPair &pair : found.pairs) {
        try {
            Opened files{OpenNamed(pair.dataFile), OpenNamed(pair.indexFile), pair};
            // FirstGoodStamp runs before anything is added, so a pair that throws leaves
            // firstStamps, dataNames and opened equally long. RecordingOrder's indices depend on
            // that.
            firstStamps.push_back(FirstGoodStamp(archive::PairArchive(*files.data, *files.index)));
            dataNames << pair.dataFile;
            opened.push_back(std::move(files));
        } catch (const archive::ArchiveError &e) {
            leftOut_.push_back({pair.dataFile, QString::fromLocal8Bit(e.what())});
        }
    }
    if (opened.empty())
        throw ExportError(
            (leftOut_.empty() ? QStringLiteral("Здесь нет файлов записи (DAT).") : LeftOutText(leftOut_))
                .toStdString());
    std::vector<archive::PairOfFiles> pairs;
    for (const std::size_t k : RecordingOrder(firstStamps, dataNames)) {
        pairs.push_back({opened[k].data.get(), opened[k].index.get()});
        if (firstData_.isEmpty()) {
            firstData_ = opened[k].names.dataFile;
            firstIndex_ = opened[k].names.indexFile;
        }
        // Moving the owner does not move the file object, so the raw pointers already put in pairs
        // stay valid.
        files_.push_back(std::move(opened[k].data));
        files_.push_back(std::move(opened[k].index));
    }
    // files_ is declared before both archives and so is destroyed after them, which keeps the
    // files alive as long as an archive refers to them.
    if (pairs.size() == 1)
        pair_ = std::make_unique<archive::PairArchive>(*files_[0], *files_[1]);
    else
        folder_ = std::make_unique<archive::FolderArchive>(std::move(pairs));
}

const archive::Archive &OpenedRecording::Archive() const
{
    if (folder_)
        return *folder_;
    return *pair_;
}
