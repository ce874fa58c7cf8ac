#pragma once
// A folder of pairs, or several data files, opened without a window as one
// recording for the export and its check: the pairs in the order of their
// first good stamps, each pair's files opened as one pair's are.
#include "archive/Archive.h"
#include "archive/ArchiveFile.h"
#include "archive/FolderArchive.h"
#include "archive/PairArchive.h"
#include "core/RecordingPairs.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class OpenedRecording {
public:
    // Throws ExportError naming what was left out when no pair opens.
    explicit OpenedRecording(const QStringList &names);
    OpenedRecording(const OpenedRecording &) = delete;
    OpenedRecording &operator=(const OpenedRecording &) = delete;

    // One pair opened: that pair alone, as when it is named.
    const archive::Archive &Archive() const;
    const QString &FirstDataFile() const { return firstData_; }
    const QString &FirstIndexFile() const { return firstIndex_; }
    // The files left out and why (no index, several, or "Cannot open file …").
    const std::vector<LeftOutFile> &LeftOut() const { return leftOut_; }

private:
    std::vector<std::unique_ptr<archive::ArchiveFile>> files_; // data, index, data, index, ... in order
    std::unique_ptr<archive::PairArchive> pair_;
    std::unique_ptr<archive::FolderArchive> folder_;
    QString firstData_;
    QString firstIndex_;
    std::vector<LeftOutFile> leftOut_;
};
