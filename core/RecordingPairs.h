#pragma once
// A recording of several pairs: which data files of a folder (or of a list of
// names) have an index beside them, which are left out and why, and the order
// the pairs follow one another in.
#include "archive/Archive.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

struct RecordingPair {
    QString dataFile; // absolute
    QString indexFile;
};

struct LeftOutFile {
    QString file;   // absolute
    QString reason; // as the box shows it
};

struct RecordingFiles {
    std::vector<RecordingPair> pairs; // in the order of the names
    std::vector<LeftOutFile> leftOut;
};

// The data files (extension "dat" in any case) directly in folder, by name,
// each with its index by the sibling rule.
RecordingFiles PairsInFolder(const QString &folder);

// The same for data files named one by one; a folder among them stands for its data files.
RecordingFiles PairsOfFiles(const QStringList &names);

// The first good stamp of an archive's records as a time key: the first record
// whose stamp the stamp rule trusts, looking at no more than limit records.
std::optional<std::int64_t> FirstGoodStamp(const archive::Archive &archive, std::int64_t limit = 4096);

// The order of the pairs: by their first good stamp, ties by the data file's
// name; pairs with no good stamp come last, by name. Returns the pairs' places.
std::vector<std::size_t> RecordingOrder(const std::vector<std::optional<std::int64_t>> &firstStamps,
                                        const QStringList &dataFileNames);

// "Не открыты файлы записи:" and one line a file, "<name>: <reason>".
QString LeftOutText(const std::vector<LeftOutFile> &leftOut);
